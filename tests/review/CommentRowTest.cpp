/*
 * Puts comment rows, undo toasts and a quiet button on screen, sends them synthetic mouse and key
 * events, and compares what they display and which callbacks ran. Rows are tied to a FeedbackStore
 * in both directions: typing must reach the store, and a store change must reach the field without
 * a further call. Toasts take their time from the fake platform's clock, so a test moves the ring
 * by advancing that clock and never waits. The static helpers for meta text, outline, crop, label
 * and remaining fraction are checked with plain values.
 */
#include "review/CommentRow.h"
#include "controls/CapsBadgesButtons.h"
#include "platform/fake/FakePlatform.h"
#include "review/UndoToast.h"
#include "style/Theme.h"
#include "support/Input.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace {

using input::click;
using input::enter;
using input::leave;

// The text is the same in every case on purpose: meta() is expected to build its line from the
// other fields, so this string must not turn up in a result.
FeedbackComment comment(std::optional<QString> element, std::optional<QString> url,
                        std::optional<QString> app) {
    FeedbackComment c;
    c.text = QStringLiteral("Button too small");
    c.element = std::move(element);
    c.url = std::move(url);
    c.appName = std::move(app);
    return c;
}

// Member order matters here: the scope refers to the fake, so the fake is declared first and
// destroyed last. Rows hold a reference to the store and callbacks into this fixture, and live as
// locals of the tests, so they are gone before both.
class RowTest : public ::testing::Test {
protected:
    FakePlatform fake;
    PlatformScope scope{fake};
    FeedbackStore store;
    int edits = 0, deletes = 0;

    // The id is read from the local comment after the append, so the tests rely on the store
    // keeping the id the comment was created with.
    QUuid add(const QString& text) {
        FeedbackComment c;
        c.text = text;
        store.append(c);
        return c.id;
    }
    // Gives a shown row at a width of 344 and the height it asks for at that moment. Later text
    // changes alter its size hint, not the size set here. Pending events are handled before the
    // leave, so that an enter caused by showing the row under the real pointer can't leave it
    // hovering.
    std::unique_ptr<CommentRow> row(const QUuid& id, int number = 1) {
        auto r = std::make_unique<CommentRow>(
            store, id, number, [this] { ++edits; }, [this] { ++deletes; });
        r->resize(344, r->sizeHint().height());
        r->show();
        QApplication::processEvents();
        leave(r.get()); // the pointer starts elsewhere
        return r;
    }
};

} // namespace

TEST(CommentRowMeta, HeadAndPlace) {
    const std::optional<QString> none;
    struct Case {
        FeedbackComment comment;
        const char* meta;
    };
    // This comment has an element and an address as well, yet the expected line holds the error
    // alone: a failed picture replaces the usual text instead of being added to it.
    FeedbackComment notSaved = comment(QStringLiteral("heading"), QStringLiteral("https://a.test"), none);
    notSaved.shotError = QStringLiteral("No space left on device");
    // The head is the part of the element before the first " › ", and the place is the address, or
    // the app name when there is no address. So "button "Save" › in form › in main" shortens to
    // "button "Save"", and Safari disappears once an address is given. The dot is written only
    // when both halves exist.
    const Case cases[] = {
        {comment(QStringLiteral("button \"Save\" › in form › in main"), QStringLiteral("https://a.test/x"),
                 none),
         "button \"Save\" · https://a.test/x"},
        {comment(QStringLiteral("button \"Save\" › in form"), none, QStringLiteral("Safari")),
         "button \"Save\" · Safari"},
        {comment(QStringLiteral("heading"), QStringLiteral("https://a.test"), QStringLiteral("Safari")),
         "heading · https://a.test"},
        {comment(none, QStringLiteral("https://a.test"), QStringLiteral("Safari")), "https://a.test"},
        {comment(none, none, QStringLiteral("Terminal")), "Terminal"},
        {comment(QStringLiteral("link › in nav"), none, none), "link"},
        {comment(none, none, none), ""},
        {notSaved, "Picture not saved: No space left on device."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommentRow::meta(c.comment), QString::fromUtf8(c.meta)) << c.meta;
}

TEST_F(RowTest, TypingWritesThroughAndOutsideChangesRefreshKeepingTheCaret) {
    const QUuid id = add(QStringLiteral("Fix"));
    const QUuid other = add(QStringLiteral("Other"));
    auto r = row(id);
    auto* field = r->textField();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Fix"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Comment"));

    // The caret goes to the end first because typing inserts at the caret; left at the start, "
    // it" would land in front of "Fix".
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    input::type(field, QStringLiteral(" it"));
    EXPECT_EQ(store.comments()[0].text, QStringLiteral("Fix it"));
    EXPECT_EQ(store.comments()[1].text, QStringLiteral("Other"));

    // Another comment changing, or the same text coming back, leaves the caret where it is.
    QTextCursor caret = field->textCursor();
    caret.setPosition(2);
    // Replacing a field's whole text puts its caret back at 0. Finding it still at 2 therefore
    // shows that the row compares the texts and leaves an unchanged field alone.
    field->setTextCursor(caret);
    store.update(other, QStringLiteral("Changed"));
    r->refresh();
    EXPECT_EQ(field->textCursor().position(), 2);

    // A change from outside shows at once.
    store.update(id, QStringLiteral("Rewritten"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Rewritten"));
}

TEST_F(RowTest, FieldGrowsToFiveLinesThenScrolls) {
    const QUuid id = add(QStringLiteral("one"));
    auto r = row(id);
    auto* field = r->textField();
    // Heights are read straight after each store update with no event handling in between, so the
    // field has to resize within the update itself.
    const int oneLine = field->height();
    store.update(id, QStringLiteral("1\n2\n3"));
    const int threeLines = field->height();
    EXPECT_GT(threeLines, oneLine * 2);
    store.update(id, QStringLiteral("1\n2\n3\n4\n5"));
    const int fiveLines = field->height();
    store.update(id, QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    EXPECT_EQ(field->lineCount(), 7);
    EXPECT_EQ(field->height(), fiveLines);
    EXPECT_GT(fiveLines, threeLines);
    // The row is the capped field, a gap of 3, the meta line and the padding above and below. Five
    // lines are used so that the text column, not the 44-high thumbnail, decides the height.
    EXPECT_EQ(r->sizeHint().height(),
              fiveLines + 3 + r->metaLine()->sizeHint().height() + 2 * CommentRow::kPadding);
}

TEST_F(RowTest, ThumbnailClickEditsAndTrashShowsOnlyOnHover) {
    const QUuid id = add(QStringLiteral("Fix"));
    auto r = row(id);
    EXPECT_EQ(r->thumbnail()->size(), QSize(64, 44));
    EXPECT_EQ(r->badge()->diameter(), 18);

    click(r->thumbnail());
    EXPECT_EQ(edits, 1);
    // This point lies 2 above the bottom edge, within the row's padding. Neither it nor the badge
    // may open the editor; only the thumbnail does.
    click(r.get(), QPointF(r->width() / 2.0, r->height() - 2));
    click(r->badge());
    EXPECT_EQ(edits, 1);

    auto* trash = r->deleteButton();
    EXPECT_EQ(trash->toolTip(), QStringLiteral("Delete comment"));
    EXPECT_FALSE(trash->seen());
    // The same click is sent before and after the pointer enters: while the trash is unseen it
    // must do nothing, and once it is seen it must count exactly once.
    click(trash);
    EXPECT_EQ(deletes, 0);
    enter(r.get());
    EXPECT_TRUE(r->hovering());
    EXPECT_TRUE(trash->seen());
    click(trash);
    EXPECT_EQ(deletes, 1);
    leave(r.get());
    EXPECT_FALSE(trash->seen());
}

TEST_F(RowTest, FieldShowsThatItTakesTyping) {
    // The first argument is hovering and the second is focus, as the live row below confirms.
    // Focus wins when both are set, so the pointer makes no difference to a field being typed in.
    EXPECT_EQ(CommentRow::fieldOutline(false, false), std::nullopt) << "at rest the text stands alone";
    EXPECT_EQ(CommentRow::fieldOutline(true, false), Theme::border());
    EXPECT_EQ(CommentRow::fieldOutline(true, true), Theme::withOpacity(Theme::accent(), 0.7));
    EXPECT_EQ(CommentRow::fieldOutline(false, true), Theme::withOpacity(Theme::accent(), 0.7));

    const QUuid id = add(QStringLiteral("Fix"));
    auto r = row(id);
    r->show();
    // A widget has keyboard focus only while its window is active, so without this the focused
    // outline could not be reached.
    QApplication::setActiveWindow(r.get());
    r->textField()->clearFocus();
    EXPECT_EQ(r->fieldOutlineNow(), std::nullopt);
    enter(r.get());
    EXPECT_EQ(r->fieldOutlineNow(), Theme::border());
    r->textField()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(r->textField()->hasFocus());
    EXPECT_EQ(r->fieldOutlineNow(), Theme::withOpacity(Theme::accent(), 0.7));
    // The outline is drawn around the text: a row with the ring differs there from one without.
    const QPoint edge = r->textField()->geometry().topLeft() + QPoint(-3, 4);
    const QColor ringed = r->grab().toImage().pixelColor(edge);
    r->textField()->clearFocus();
    leave(r.get());
    QApplication::processEvents();
    EXPECT_NE(r->grab().toImage().pixelColor(edge), ringed);
}

TEST_F(RowTest, NumberAndLayout) {
    const QUuid id = add(QStringLiteral("Fix"));
    auto r = row(id, 2);
    EXPECT_EQ(r->badge()->number(), 2);
    r->setNumber(5);
    EXPECT_EQ(r->badge()->number(), 5);
    EXPECT_EQ(r->thumbnail()->geometry().topLeft(), QPoint(8, 8));
    // Left padding of 8, the thumbnail's width of 64 and a gap of 9 put the badge at 81.
    EXPECT_EQ(r->badge()->x(), 8 + 64 + 9);
    EXPECT_EQ(r->badge()->y(), 8);
    EXPECT_EQ(r->textField()->y(), 8);
}

// The larger of the two ratios sets the scale. For 128 x 44 they are 0.5 and 1, so a full 64 x 44
// is kept, starting at (128 - 64) / 2 = 32. For 64 x 88 they are 1 and 0.5, and the crop starts at
// (88 - 44) / 2 = 22 down.
TEST(CommentThumbnailCrop, FillsTheFrameCentred) {
    // 128 x 44 into 64 x 44: the middle half across.
    EXPECT_EQ(review::CommentThumbnail::cropFor({128, 44}, {64, 44}), QRectF(32, 0, 64, 44));
    // 64 x 88: the middle half down.
    EXPECT_EQ(review::CommentThumbnail::cropFor({64, 88}, {64, 44}), QRectF(0, 22, 64, 44));
}

TEST(UndoToastLabel, SingularAndPlural) {
    EXPECT_EQ(UndoToastView::label(1), QStringLiteral("1 comment cleared"));
    EXPECT_EQ(UndoToastView::label(2), QStringLiteral("2 comments cleared"));
    EXPECT_EQ(UndoToastView::label(3), QStringLiteral("3 comments cleared"));
}

// The toast is stamped with the fake clock's present time, so it begins with a full ring and ages
// only through fake.advance().
class ToastTest : public ::testing::Test {
protected:
    FakePlatform fake;
    PlatformScope scope{fake};
    int undos = 0;

    std::unique_ptr<UndoToastView> toast(int count) {
        auto t = std::make_unique<UndoToastView>([this] { ++undos; });
        t->setToast(UndoToast{count, fake.fakeClock.now()});
        t->resize(t->sizeHint());
        t->show();
        return t;
    }
};

TEST_F(ToastTest, RingEmptiesOverSixSeconds) {
    const QDateTime t0 = fake.fakeClock.now();
    struct Case {
        double at, fraction;
    };
    // The last case lies past the end: after 7 of 6 seconds the fraction stays at 0 and does not
    // turn negative.
    for (const Case c : {Case{0, 1}, Case{3, 0.5}, Case{6, 0}, Case{7, 0}})
        EXPECT_DOUBLE_EQ(UndoToastView::remainingFraction(t0, t0.addMSecs(qint64(c.at * 1000))), c.fraction)
            << c.at;

    auto t = toast(3);
    EXPECT_EQ(t->labelText(), QStringLiteral("3 comments cleared"));
    EXPECT_DOUBLE_EQ(t->ringFraction(), 1);
    EXPECT_TRUE(t->ticking());
    fake.advance(3);
    // The ring moves at most thirty times a second, so it may lag by one step: 1/30 of a second
    // out of 6. The tiny extra term covers rounding.
    EXPECT_NEAR(t->ringFraction(), 0.5, 1.0 / 30 / 6 + 1e-9);
    fake.advance(3);
    EXPECT_DOUBLE_EQ(t->ringFraction(), 0);
    EXPECT_FALSE(t->ticking()); // empty: the timeline stops
    fake.advance(1);
    EXPECT_DOUBLE_EQ(t->ringFraction(), 0);
}

TEST_F(ToastTest, TimelineRunsOnlyWhileShownAndAtMostThirtyTimesASecond) {
    auto t = toast(1);
    // The scheduler may hold other timers too, so the test compares counts: hiding the toast must
    // take away exactly one.
    const size_t before = fake.fakeScheduler.pendingTimers();
    EXPECT_GE(before, 1u);
    t->hide();
    EXPECT_FALSE(t->ticking());
    EXPECT_EQ(fake.fakeScheduler.pendingTimers(), before - 1);
    // Shown again later, it continues where the time stands.
    fake.advance(1.5);
    t->show();
    EXPECT_DOUBLE_EQ(t->ringFraction(), 0.75);
    // Counted on the clock: over one second, stepped a millisecond at a time, the ring moves
    // on at most thirty times (and does move).
    int redraws = 0;
    double last = t->ringFraction();
    for (int ms = 0; ms < 1000; ++ms) {
        fake.advance(0.001);
        if (t->ringFraction() != last) {
            ++redraws;
            last = t->ringFraction();
        }
    }
    EXPECT_LE(redraws, 30);
    // A step lasts 33.3 ms but the clock here moves in whole milliseconds. A step that lands on 34
    // ms gives 1000 / 34, or 29 redraws, hence the lower bound.
    EXPECT_GE(redraws, 29);
}

TEST_F(ToastTest, ReduceMotionHoldsTheRing) {
    fake.fakeWorkspace.reduceMotionOn = true;
    auto t = toast(2);
    // The ring is compared with its own first value, because what matters is that three seconds
    // leave it where it was.
    const double shown = t->ringFraction();
    fake.advance(3);
    EXPECT_DOUBLE_EQ(t->ringFraction(), shown);

    // Turned on while running: the timeline pauses with the ring as last drawn.
    fake.fakeWorkspace.reduceMotionOn = false;
    auto u = toast(2);
    fake.advance(1);
    const double last = u->ringFraction();
    fake.fakeWorkspace.reduceMotionOn = true;
    fake.advance(2);
    EXPECT_DOUBLE_EQ(u->ringFraction(), last);
    // Turned off again: the ring moves on from where the time stands.
    fake.fakeWorkspace.reduceMotionOn = false;
    fake.advance(0.1);
    // This toast has aged 1 + 2 + 0.1 = 3.1 seconds. The paused time counts, so the ring jumps to
    // about 0.48 and does not resume from the 0.83 it was held at.
    EXPECT_NEAR(u->ringFraction(), 1.0 - 3.1 / 6.0, 0.01);
}

TEST_F(ToastTest, UndoByButtonAndCtrlZOnlyWhileShown) {
    auto t = toast(1);
    QApplication::setActiveWindow(t.get());
    QApplication::processEvents();
    click(t->undoButton());
    EXPECT_EQ(undos, 1);
    input::keyPress(t.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 2);
    EXPECT_EQ(t->undoShortcut()->key(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    t->hide();
    EXPECT_FALSE(t->undoShortcut()->isEnabled());
    input::keyPress(t.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 2);
}

TEST_F(ToastTest, CtrlZUndoesTheClearEvenWhileATextFieldHasTheKeyboard) {
    QWidget window;
    auto* note = new QPlainTextEdit(&window);
    // The window is the parent and deletes both children, so neither is deleted here. They are
    // added before show() and so appear along with it.
    auto* t = new UndoToastView([this] { ++undos; }, &window);
    t->setToast(UndoToast{1, fake.fakeClock.now()});
    t->move(0, 60);
    window.resize(300, 120);
    window.show();
    QApplication::setActiveWindow(&window);
    note->setFocus();
    QApplication::processEvents();
    note->setPlainText(QStringLiteral("typed"));
    input::keyPress(note, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(note->toPlainText(), QStringLiteral("typed")) << "the field's own undo did not run";

    t->hide(); // no toast: Ctrl+Z is the field's again
    input::keyPress(note, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
}

TEST(QuietButtonTest, HoverLightsItUpAndClickActs) {
    int runs = 0;
    QuietButton b(QStringLiteral("Clear"), [&] { ++runs; });
    b.resize(b.sizeHint());
    b.show();
    EXPECT_EQ(b.labelColour(), Theme::text2());
    // At rest the fill is fully transparent, so only its alpha is checked; its other channels
    // don't show.
    EXPECT_EQ(b.fillColour().alpha(), 0);
    enter(&b);
    EXPECT_EQ(b.labelColour(), Theme::text());
    EXPECT_EQ(b.fillColour(), Theme::field());
    leave(&b);
    EXPECT_EQ(b.labelColour(), Theme::text2());
    click(&b);
    EXPECT_EQ(runs, 1);
    const QFontMetricsF fm(Theme::font(12));
    EXPECT_EQ(b.sizeHint().height(), int(std::ceil(fm.height() + 6)));
}
