// Clicks and boxes, the pending comment, its screenshot and the comment card.
#include "SessionTestSupport.h"

#include <QPointer>

namespace {

class SessionSelectionTest : public SessionFixture {
protected:
    // Presses, drags in a single step and releases, then lets the lookup and the screenshot
    // finish, so that the card is open on return if one is going to open.
    void dragBox(QPointF from, QPointF to) {
        press(from);
        drag(to);
        release(to);
        settle();
    }
    // Null while no card is open.
    CardModel* card() { return session->card().model(); }
    // Closes the card by saving it. The assert leaves only this helper, not the calling test, when
    // there is no card.
    void save(const QString& text) {
        ASSERT_TRUE(card());
        card()->setText(text);
        card()->save();
    }
};

} // namespace

TEST_F(SessionSelectionTest, AClickInsideTheScrolledOutLevelMarksThatLevel) {
    pointAt(QPointF(140, 165));
    send(platform::FakeGlobalInput::scroll(QPointF(140, 165), 1, false)); // out to the paragraph
    click(QPointF(140, 165));
    // Set by the click itself from the highlighted level, before any queued work has run.
    EXPECT_EQ(session->selection().pending(), paragraph->frame);
    settle();
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->crumb(), (QStringList{"group \u201cBody\u201d", "group \u201cMessage\u201d"}))
        << "the paragraph, then only meaningful ancestors";
    save("Too tight");
    ASSERT_EQ(session->store().comments().size(), 1);
    EXPECT_EQ(session->store().comments()[0].rect, paragraph->frame);
    EXPECT_FALSE(session->store().comments()[0].element->contains("Save changes"))
        << "the description starts at the paragraph";
}

// The click comes before the hold's lookup has answered, so there is no highlight to take and the
// selection has to find its own target.
TEST_F(SessionSelectionTest, AClickBeforeAnyHighlightLooksUpOnce) {
    session->start();
    holdKey(true); // the lookup of the hold has not run yet
    click(QPointF(140, 165));
    settle();
    EXPECT_EQ(session->selection().pending(), button->frame);
    ASSERT_TRUE(card());

    // Over an empty spot of the desktop: a 160 × 90 box around the click, no element.
    card()->cancel();
    click(QPointF(1200, 800));
    settle();
    // Centred on the click: 1200 - 80 = 1120 and 800 - 45 = 755.
    EXPECT_EQ(session->selection().pending(), QRectF(1120, 755, 160, 90));
    ASSERT_TRUE(card());
    EXPECT_TRUE(card()->crumb().isEmpty());
    EXPECT_EQ(card()->place(), "") << "no window, no page";
    save("Empty corner");
    const FeedbackComment c = session->store().comments().last();
    EXPECT_FALSE(c.element);
    EXPECT_FALSE(c.appName);
}

TEST_F(SessionSelectionTest, AWindowWithoutAProcessHidesTheWindowBehindIt) {
    // A Tk window over the mail's button: no process is known for it.
    platform::WindowRecord tk;
    tk.number = 78;
    tk.layer = 0;
    tk.bounds = QRectF(100, 100, 300, 200);
    tk.name = QStringLiteral("Tk fixture");
    tk.ownerName = QStringLiteral("Wish");
    // The list runs from front to back, so the window put first covers the mail's button at the
    // clicked point.
    fake.fakeWindowStack.windows->prepend(tk);
    session->start();
    holdKey(true);
    // Cleared before anything settles, so that a lookup made for the click would show up in the
    // log.
    ax.clearLog();
    click(QPointF(140, 165));
    settle();
    EXPECT_TRUE(ax.hitPoints().isEmpty()) << "a program was asked for an element of a window not its own";
    // Again the 160 × 90 box: 140 - 80 = 60 and 165 - 45 = 120.
    EXPECT_EQ(session->selection().pending(), QRectF(60, 120, 160, 90))
        << "a box around the click, not the mail's button";
    ASSERT_TRUE(card());
    EXPECT_TRUE(card()->crumb().isEmpty());
    // The names come from the window's own record, which needs no process.
    EXPECT_EQ(card()->place(), QStringLiteral("Wish \u00b7 Tk fixture"));
    save("Label cut off");
    const FeedbackComment c = session->store().comments().last();
    EXPECT_FALSE(c.element);
    EXPECT_EQ(c.appName, QStringLiteral("Wish"));
    EXPECT_EQ(c.windowTitle, QStringLiteral("Tk fixture"));
    EXPECT_FALSE(c.pid);
}

// One long side is enough for a box: 5 × 40 keeps the dragged rectangle, while 5 × 5 is taken for
// an unsteady click and gives the button's frame.
TEST_F(SessionSelectionTest, BoxesAndClicksByTheirSize) {
    struct Case {
        const char* what;
        QPointF from, to;
        QRectF pending;
    };
    const Case cases[] = {
        {"5 × 40 is a box", {300, 300}, {305, 340}, QRectF(300, 300, 5, 40)},
        {"5 × 5 is a click on what lies under it", {140, 165}, {145, 170}, QRectF(130, 160, 80, 24)},
    };
    session->start();
    holdKey(true);
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dragBox(c.from, c.to);
        EXPECT_EQ(session->selection().pending(), c.pending);
        // A card left open would be carried into the next case.
        if (card())
            card()->cancel();
    }
}

TEST_F(SessionSelectionTest, ABoxIsDescribedFromTheSmallestLevelHoldingIt) {
    session->start();
    holdKey(true);
    struct Case {
        const char* what;
        QPointF from, to;
        QString startsAt;
    };
    // The paragraph spans (120, 150) to (520, 210). The first box sticks out by 1 point at the
    // left and top, which is tolerated; the second by 10, so the article around it is used. The
    // third exceeds the article too, and its centre (500, 365) lies in the article but below the
    // paragraph.
    const Case cases[] = {
        {"inside the paragraph, within 2 points", {119, 149}, {300, 200}, "group \"Body\""},
        {"too large for the paragraph", {110, 140}, {500, 220}, "group \"Message\""},
        {"larger than anything: the chain under the centre", {0, 30}, {1000, 700}, "group \"Message\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dragBox(c.from, c.to);
        save("box");
        const FeedbackComment comment = session->store().comments().last();
        ASSERT_TRUE(comment.element);
        // The stored description uses straight quotes, unlike the curly ones in the card's crumbs.
        EXPECT_TRUE(comment.element->startsWith(c.startsAt)) << comment.element->toStdString();
    }
}

TEST_F(SessionSelectionTest, EndingTheSessionDuringTheScreenshotOpensNoCard) {
    pointAt(QPointF(140, 165));
    click(QPointF(140, 165));
    // Ends the session while the picture is still being taken; nothing has settled since the
    // click.
    session->end();
    settle();
    EXPECT_FALSE(card());
    session->start();
    // Gives anything left over from the first session its chance to arrive in the second.
    settle();
    EXPECT_FALSE(card()) << "a late picture does not reach the next session";
}

// A picture is accepted only for the selection that asked for it: the first picture of
// two selections of the same rectangle arrives after the second was made and must not
// open the card the second one's picture will open.
TEST_F(SessionSelectionTest, ALatePictureOfAnEarlierSelectionIsDropped) {
    pointAt(QPointF(140, 165));
    // The queues are run by hand here, since settling would finish the work in its natural order
    // and hide the race.
    auto capture = fake.fakeQueues.fake("snagwise.capture");
    auto axQueue = fake.fakeQueues.fake("snagwise.ax");
    click(QPointF(140, 165)); // first selection: its picture waits on the capture queue
    EXPECT_EQ(capture->pending(), 1u);
    click(QPointF(140, 165)); // second: same rectangle, decided by a lookup
    axQueue->runAll();        // the lookup's answer is posted...
    capture->runAll();        // ... then the first picture's
    // Delivers what was posted, in order: the lookup's answer fixes the second selection, then the
    // first picture comes too late for it. The second picture is still to be taken and waits for
    // the settle below.
    fake.fakeScheduler.drain();
    EXPECT_EQ(session->selection().pending(), button->frame);
    EXPECT_FALSE(card()) << "the first picture belongs to a replaced selection";
    settle();
    ASSERT_TRUE(card()) << "the second selection's picture opens the card";
}

TEST_F(SessionSelectionTest, BlankTextSavesNothingAndCommitDropsAnEmptyCard) {
    pointAt(QPointF(140, 165));
    click(QPointF(140, 165));
    settle();
    // Only white space, so nothing remains after trimming; the card closes as if it had been
    // cancelled.
    save(" \n\t ");
    EXPECT_TRUE(session->store().comments().isEmpty());
    EXPECT_FALSE(card());
    EXPECT_FALSE(session->selection().pending());

    click(QPointF(140, 165));
    settle();
    ASSERT_TRUE(card());
    session->selection().commitCard();
    EXPECT_FALSE(card());
    EXPECT_FALSE(session->selection().pending());
    EXPECT_TRUE(session->store().comments().isEmpty());

    // A new press commits a card with text in it.
    click(QPointF(140, 165));
    settle();
    card()->setText("Kept");
    // The press alone commits the open card; neither a release nor a settle is needed.
    press(QPointF(300, 300));
    EXPECT_EQ(session->store().comments().size(), 1);
}

// The comments of a session open in one card window, kept hidden between them; the
// session's end lets it go, though the last card is still hiding then.
TEST_F(SessionSelectionTest, TheCardsOfASessionShareOneWindowThatGoesWithTheSession) {
    pointAt(QPointF(140, 165));
    click(QPointF(140, 165));
    settle();
    fake.advance(0.7);
    // A guarded pointer: it turns null when the window is destroyed, which is how the checks below
    // tell a hidden window from a deleted one.
    QPointer<FloatingPanel> window = session->card().panel();
    ASSERT_TRUE(window);
    save("One");
    fake.advance(0.5);
    // Deferred deletions need an event loop, which the test does not run. Sending them here makes
    // sure that a window marked for deletion would really be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());

    click(QPointF(140, 165));
    settle();
    ASSERT_TRUE(card());
    EXPECT_EQ(session->card().panel(), window.data());
    EXPECT_EQ(card()->text(), "");
    save("Two");
    // Directly after the save, while the card is still hiding, so the end must not lose track of
    // the window.
    session->end();
    fake.advance(0.5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "the card's window outlived its session";
    EXPECT_EQ(session->store().comments().size(), 2);
}

TEST_F(SessionSelectionTest, EditReopensASavedComment) {
    FeedbackComment a;
    a.text = "first";
    FeedbackComment b;
    b.text = "second";
    FeedbackComment c;
    c.text = "third";
    // Only the third comment gets a place and a description; the first shows what a card does
    // without them.
    c.rect = QRectF(10, 40, 50, 20);
    c.element = QStringLiteral("button \"OK\" \u203a in form \u203a in web page \"Shop\"");
    c.appName = QStringLiteral("Safari");
    c.url = QStringLiteral("https://shop.test/cart");
    c.windowTitle = QStringLiteral("Cart");
    session->store().setComments({a, b, c});

    session->selection().edit(c.id); // no session needed
    ASSERT_TRUE(card());
    EXPECT_TRUE(card()->editing());
    // The position in the store, counted from 1.
    EXPECT_EQ(card()->number(), 3);
    EXPECT_EQ(card()->text(), "third");
    // The crumbs are rebuilt from the stored description: it is split at each arrow and the
    // leading "in" is dropped.
    EXPECT_EQ(card()->crumb(), (QStringList{"button \"OK\"", "form", "web page \"Shop\""}));
    // The page address wins over the window title "Cart".
    EXPECT_EQ(card()->place(), QStringLiteral("Safari \u00b7 https://shop.test/cart"));
    EXPECT_FALSE(session->selection().pending());

    save("  third, reworded ");
    EXPECT_EQ(session->store().comments()[2].text, "third, reworded");
    session->selection().edit(a.id);
    EXPECT_TRUE(card()->crumb().isEmpty());
    EXPECT_EQ(card()->place(), "");
    save("");
    EXPECT_EQ(session->store().comments().size(), 2) << "an emptied edit deletes the comment";
    // An id that is not in the store opens no card.
    session->selection().edit(QUuid::createUuid());
    EXPECT_FALSE(card());
}

TEST_F(SessionSelectionTest, Breadcrumbs) {
    auto level = [](const QString& role, std::optional<QString> name, bool meaningful) {
        AXLevel l;
        l.role = role;
        l.name = std::move(name);
        l.meaningful = meaningful;
        return l;
    };
    // Covers each rule once: the first level stays although it is not meaningful, the plain group
    // is dropped, a name of 37 characters is cut to 36 and an ellipsis, and "main" falls away
    // because three crumbs are the limit.
    const QList<AXLevel> chain = {level("button", std::nullopt, false), level("group", std::nullopt, false),
                                  level("form", QString(37, QLatin1Char('x')), true),
                                  level("section", QStringLiteral("A"), true),
                                  level("main", QStringLiteral("B"), true)};
    EXPECT_EQ(Selection::crumb(chain),
              (QStringList{"button", "form \u201c" + QString(36, QLatin1Char('x')) + "\u2026\u201d",
                           "section \u201cA\u201d"}));
    EXPECT_TRUE(Selection::crumb({}).isEmpty());
}
