// Starting and ending sessions, the routing of raw input, scrolling through the chain
// and the hover lookup.
#include "SessionTestSupport.h"
#include "session/Coords.h"
#include "style/Shadow.h"

#include <QPainter>

namespace {

using Type = platform::InputEvent::Type;

class SessionInputTest : public SessionFixture {};

} // namespace

TEST_F(SessionInputTest, StartNeedsTrustAndATap) {
    struct Case {
        const char* what;
        bool trusted;
        bool tap;
    };
    for (const Case& c : {Case{"not trusted", false, true}, Case{"tap refused", true, false}}) {
        SCOPED_TRACE(c.what);
        ax.trusted = c.trusted;
        ax.desktopOn = false;
        const int prompts = ax.prompts;
        fake.fakeGlobalInput.canStart = c.tap;
        fake.fakeDialogs.alerts.clear();
        fake.fakeDialogs.alertAnswer = 0;
        fake.fakeWorkspace.openedURLs.clear();
        session->start();
        EXPECT_FALSE(session->active());
        EXPECT_FALSE(session->panels().panel());
        ASSERT_EQ(fake.fakeDialogs.alerts.size(), 1);
        EXPECT_EQ(fake.fakeDialogs.alerts[0].title, "Snagwise needs Accessibility");
        EXPECT_EQ(fake.fakeDialogs.alerts[0].text,
                  "It uses Accessibility to see which element is under the pointer and to catch clicks while "
                  "you hold the select key. Turn it on in Settings \u203a Accessibility.");
        EXPECT_EQ(fake.fakeDialogs.alerts[0].buttons, (QStringList{"Open Settings", "Cancel"}));
        // The first button asks as the permissions page does: the desktop's switch goes on.
        EXPECT_EQ(ax.prompts, prompts + 1);
        EXPECT_TRUE(ax.desktopOn);
        EXPECT_TRUE(fake.fakeWorkspace.openedURLs.isEmpty()) << "no settings link of another system";
    }

    // Where the switch cannot be flipped, a second alert says what to start.
    ax.desktopOn = false;
    ax.enableRefusal = QStringLiteral("Start the accessibility bus.");
    fake.fakeDialogs.alerts.clear();
    session->start();
    ASSERT_EQ(fake.fakeDialogs.alerts.size(), 2);
    EXPECT_EQ(fake.fakeDialogs.alerts[1].text, "Start the accessibility bus.");
    EXPECT_FALSE(session->active());

    fake.fakeDialogs.alertAnswer = 1; // Cancel
    fake.fakeDialogs.alerts.clear();
    const int prompts = ax.prompts;
    const int enables = ax.enableRequests;
    session->start();
    EXPECT_EQ(fake.fakeDialogs.alerts.size(), 1);
    EXPECT_TRUE(fake.fakeWorkspace.openedURLs.isEmpty());
    EXPECT_EQ(ax.prompts, prompts);
    EXPECT_EQ(ax.enableRequests, enables);
}

TEST_F(SessionInputTest, StartAndEnd) {
    session->end(); // nothing to end
    EXPECT_TRUE(usage.isEmpty());

    fake.fakeGlobalInput.flags = hold; // the hold key is already down
    fake.fakeScreens.pointerAt = QPointF(140, 165);
    session->start();
    EXPECT_TRUE(session->active());
    EXPECT_TRUE(session->panelModel().sessionActive());
    EXPECT_TRUE(session->holding()) << "pointing begins at once";
    session->start(); // a second start changes nothing
    settle();
    EXPECT_EQ(session->hover().levels().size(), 3);
    EXPECT_FALSE(ax.writes().isEmpty()) << "the application on screen was woken";

    fake.advance(5.4);
    session->end();
    EXPECT_FALSE(session->active());
    EXPECT_FALSE(session->holding());
    EXPECT_TRUE(session->hover().levels().isEmpty());
    EXPECT_FALSE(session->panels().panel());
    ASSERT_EQ(events("session_end").size(), 1);
    EXPECT_EQ(lastEvent("session_end")->props.value("duration_s").toInt(), 5);
    EXPECT_EQ(lastEvent("session_end")->props.value("comments").toInt(), 0);
    EXPECT_FALSE(lastEvent("session_end")->props.value("sent").toBool());

    // A review opened without a session: end() hides the panel and records nothing.
    session->showPanel(true);
    ASSERT_TRUE(session->panels().panel());
    session->end();
    EXPECT_FALSE(session->panels().panel());
    EXPECT_EQ(events("session_end").size(), 1);
}

// Once a session is over and its windows have faded out, what it drew with is let go: the
// kept shadows, and the heap's free pages. Not while the panel still fades, not under a
// session started again in the meantime, and not for a panel shown without a session.
TEST_F(SessionInputTest, AnEndedSessionReleasesItsMemoryOnceItsWindowsAreGone) {
    const SessionController::MemoryRelease release = SessionController::memoryRelease();
    {
        QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&canvas);
        QPainterPath shape;
        shape.addRect(QRectF(5, 5, 20, 20));
        paintShadow(p, shape, QColor(0, 0, 0, 80), 6, {});
    }
    ASSERT_GT(shadowCacheUse().pictures, 0);
    release();
    EXPECT_EQ(shadowCacheUse().pictures, 0) << "the real release empties the shadow cache";

    int releases = 0;
    SessionController::memoryRelease() = [&] { ++releases; };
    struct Restore {
        SessionController::MemoryRelease saved;
        ~Restore() { SessionController::memoryRelease() = saved; }
    } restore{release};

    session->start();
    settle();
    session->end();
    fake.advance(SessionController::releaseDelay / 2);
    EXPECT_EQ(releases, 0) << "the panel is still fading out";
    fake.advance(SessionController::releaseDelay);
    EXPECT_EQ(releases, 1);
    fake.advance(10);
    EXPECT_EQ(releases, 1) << "once per session";

    session->start();
    session->end();
    fake.advance(SessionController::releaseDelay / 2);
    session->start();
    fake.advance(10);
    EXPECT_EQ(releases, 1) << "nothing is let go under a running session";
    session->end();
    fake.advance(SessionController::releaseDelay + 0.1);
    EXPECT_EQ(releases, 2);

    session->showPanel(true);
    session->end();
    fake.advance(10);
    EXPECT_EQ(releases, 2) << "a review without a session is no session's end";
}

// What is captured and what is swallowed, event by event.
TEST_F(SessionInputTest, RoutingTable) {
    const QPointF p(140, 165);
    EXPECT_FALSE(press(p)) << "no session: nothing is swallowed";
    EXPECT_FALSE(at(Type::rightMouseDown, p));
    session->start();
    EXPECT_FALSE(press(p)) << "not holding";
    EXPECT_FALSE(release(p));
    EXPECT_FALSE(at(Type::rightMouseDown, p));
    EXPECT_FALSE(send(platform::FakeGlobalInput::scroll(p, 1, false)));

    holdKey(true);
    settle();
    for (Type t : {Type::rightMouseDown, Type::rightMouseUp, Type::otherMouseDown})
        EXPECT_TRUE(at(t, p)) << "no context menus while pointing";
    EXPECT_FALSE(move(p)) << "moves are never swallowed";
    EXPECT_TRUE(send(platform::FakeGlobalInput::scroll(p, 1, false)));
    EXPECT_FALSE(drag(p)) << "a drag that was not captured passes";

    EXPECT_TRUE(press(p));
    EXPECT_TRUE(session->selection().captured());
    EXPECT_TRUE(drag(QPointF(300, 260)));
    EXPECT_EQ(session->selection().dragRect(), QRectF(140, 165, 160, 95));
    EXPECT_EQ(session->overlay().state().drag, QRectF(140, 165, 160, 95));
    EXPECT_FALSE(session->overlay().state().hover) << "no highlight while captured";

    // Escape cancels the capture; the release then reaches the application.
    EXPECT_TRUE(send(platform::FakeGlobalInput::keyDown(53)));
    EXPECT_FALSE(session->selection().captured());
    EXPECT_FALSE(session->selection().dragRect());
    EXPECT_FALSE(session->overlay().state().drag);
    EXPECT_FALSE(release(QPointF(300, 260)));
    EXPECT_FALSE(session->selection().pending());
    EXPECT_FALSE(send(platform::FakeGlobalInput::keyDown(53))) << "Escape without a capture passes";
}

TEST_F(SessionInputTest, OwnWindowsTakeTheirOwnClicks) {
    session->start();
    fake.advance(1); // the pill's show
    ASSERT_TRUE(session->panels().panel());
    const QPointF onPill = Coords::appKit(session->panels().panel()->frame()).center();
    holdKey(true);
    EXPECT_FALSE(press(onPill)) << "a click on the pill reaches the pill";
    EXPECT_FALSE(at(Type::rightMouseDown, onPill));
    EXPECT_FALSE(session->selection().captured());

    // The expanded review panel can be marked like any other window.
    session->showPanel(true);
    fake.advance(1);
    const QPointF onReview = Coords::appKit(session->panels().panel()->frame()).center();
    EXPECT_FALSE(session->ownWindow(onReview));
    EXPECT_TRUE(press(onReview));
}

TEST_F(SessionInputTest, ReleasingTheHoldKeyFirstStillMakesTheSelection) {
    pointAt(QPointF(140, 165));
    EXPECT_TRUE(press(QPointF(140, 165)));
    holdKey(false);
    EXPECT_TRUE(session->selection().captured());
    EXPECT_FALSE(session->hover().levels().isEmpty()) << "the hover stays while captured";
    EXPECT_TRUE(release(QPointF(140, 165)));
    EXPECT_EQ(session->selection().pending(), button->frame);
    EXPECT_TRUE(session->hover().levels().isEmpty());
}

TEST_F(SessionInputTest, RecordingAShortcutSwitchesTheHoldKeyOff) {
    session->start();
    Prefs::shared().setRecording(true);
    holdKey(true);
    EXPECT_FALSE(session->holding());
    Prefs::shared().setRecording(false);
    holdKey(false);
    holdKey(true);
    EXPECT_TRUE(session->holding());
    Prefs::shared().setRecording(true);
    session->flagsChanged(hold); // any flags event during recording releases it
    EXPECT_FALSE(session->holding());
}

TEST_F(SessionInputTest, ScrollingWalksTheChain) {
    pointAt(QPointF(140, 165));
    ASSERT_EQ(session->hover().levels().size(), 3);
    struct Step {
        double delta;
        bool continuous;
        int index;
    };
    const Step steps[] = {
        {13, true, 0},  // under one step waits
        {1, true, 1},   // ... and the next point completes it
        {1, false, 2},  // one notch, one level
        {3, false, 2},  // past the outer end stays there
        {-1, false, 1}, // back inward
        {-40, true, 0}, // past the inner end
    };
    for (const Step& s : steps) {
        send(platform::FakeGlobalInput::scroll(QPointF(140, 165), s.delta, s.continuous));
        EXPECT_EQ(session->hover().index(), s.index) << s.delta;
        EXPECT_EQ(session->overlay().state().hoverStep, s.index);
    }
    EXPECT_EQ(session->overlay().state().hoverSteps, 3);
}

TEST_F(SessionInputTest, LookupsCoalesceAndTheNewestPositionWins) {
    session->start();
    holdKey(true);
    ax.clearLog();
    for (int i = 1; i <= 10; ++i)
        move(QPointF(130 + i, 165));
    settle();
    EXPECT_EQ(ax.hitPoints(), (QList<QPointF>{QPointF(100, 100), QPointF(140, 165)}))
        << "the lookup of the hold, then only the tenth move";
}

TEST_F(SessionInputTest, AResultAfterTheHoldKeyWasReleasedIsDropped) {
    session->start();
    holdKey(true);
    move(QPointF(140, 165));
    holdKey(false);
    settle();
    EXPECT_TRUE(session->hover().levels().isEmpty());
    EXPECT_FALSE(session->overlay().state().hover);
    EXPECT_FALSE(session->hover().lookupBusy());
}

TEST_F(SessionInputTest, HoverClipsToTheWindowAndKeepsTheScrolledLevel) {
    // Over the desktop nothing is highlighted.
    pointAt(QPointF(1200, 800));
    EXPECT_TRUE(session->hover().levels().isEmpty());
    EXPECT_FALSE(session->overlay().state().hover);

    // An element reaching past the window's right edge is clipped; a sliver is dropped.
    auto wide = ax.add(axWindow, "AXGroup", QRectF(900, 600, 300, 100), {{"AXTitle", "Wide"}});
    auto sliver = ax.add(wide, "AXButton", QRectF(998.5, 610, 10, 10), {{"AXTitle", "Edge"}});
    pointAt(QPointF(999, 615));
    ASSERT_EQ(session->hover().levels().size(), 1);
    EXPECT_EQ(session->hover().levels()[0].frame, QRectF(900, 600, 100, 100));

    // Scrolled out to the article, a move to a sibling inside it keeps the article.
    auto sibling = ax.add(article, "AXLink", QRectF(400, 300, 50, 20), {{"AXTitle", "More"}});
    pointAt(QPointF(140, 165));
    send(platform::FakeGlobalInput::scroll(QPointF(140, 165), 2, false));
    ASSERT_EQ(session->hover().index(), 2);
    move(QPointF(410, 305));
    settle();
    EXPECT_EQ(session->hover().levels()[0].frame, sibling->frame);
    EXPECT_EQ(session->overlay().state().hover->frame, article->frame);

    // Into another window: back to the innermost element.
    platform::WindowRecord other;
    other.pid = 901;
    other.number = 78;
    other.layer = 0;
    other.alpha = 1.0;
    other.bounds = QRectF(1000, 25, 440, 400);
    other.ownerName = QStringLiteral("Notes");
    fake.fakeWindowStack.windows->prepend(other);
    auto notes = ax.add(ax.add(ax.application(901), "AXWindow", QRectF(1000, 25, 440, 400)), "AXTextArea",
                        QRectF(1010, 40, 400, 300), {{"AXTitle", "Note"}});
    move(QPointF(1100, 100));
    settle();
    EXPECT_EQ(session->hover().index(), 0);
    EXPECT_EQ(session->overlay().state().hover->frame, notes->frame);
    Q_UNUSED(sliver);
}

// Which level stays highlighted when a new chain arrives: the level the user scrolled out
// to, found again by its frame; the innermost level otherwise, also when the old innermost
// level's frame is somewhere in the new chain (the page the pointer just crossed).
TEST(HoverLookupIndex, KeepsOnlyALevelTheUserScrolledOutTo) {
    auto chain = [](std::initializer_list<QRectF> frames) {
        QList<AXLevel> out;
        for (const QRectF& f : frames) {
            AXLevel level;
            level.frame = f;
            out.append(level);
        }
        return out;
    };
    const QRectF page(0, 0, 800, 600), form(20, 20, 400, 300), button(40, 40, 80, 24), link(40, 100, 60, 16);
    struct Case {
        const char* what;
        QList<AXLevel> previous;
        int index;
        QList<AXLevel> levels;
        int expected;
    };
    const Case cases[] = {
        {"over the page's background, then onto a button", chain({page}), 0, chain({button, form, page}), 0},
        {"over the form, then onto a button in it", chain({form, page}), 0, chain({button, form, page}), 0},
        {"scrolled out to the form, a sibling inside it", chain({button, form, page}), 1,
         chain({link, form, page}), 1},
        {"scrolled out to the page, a button in a form", chain({link, page}), 1, chain({button, form, page}),
         2},
        {"scrolled out, its frame found again within a point", chain({button, form, page}), 1,
         chain({link, form.adjusted(1, 0, 0, 1), page}), 1},
        {"scrolled out, then out of that level", chain({button, form, page}), 1,
         chain({QRectF(900, 0, 50, 50)}), 0},
        {"scrolled out, then the chain is empty", chain({button, form}), 1, {}, 0},
        {"an index past the old chain", chain({button}), 3, chain({button, form}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HoverLookup::keptHoverIndex(c.previous, c.index, c.levels), c.expected) << c.what;
}

// Through the session: the pointer crosses the article's background, then rests on its
// button, and the button is what is highlighted.
TEST_F(SessionInputTest, CrossingAContainerDoesNotPinTheHighlightToIt) {
    pointAt(QPointF(650, 450)); // inside the article, beside its paragraph
    ASSERT_EQ(session->hover().index(), 0);
    ASSERT_EQ(session->overlay().state().hover->frame, article->frame);
    move(QPointF(140, 165));
    settle();
    EXPECT_EQ(session->hover().index(), 0);
    EXPECT_EQ(session->overlay().state().hover->frame, button->frame);
    // The lookup is told the window's title too, which tells apart two windows at one frame.
    ASSERT_TRUE(ax.hitHints().last());
    EXPECT_EQ(ax.hitHints().last()->title, QStringLiteral("Inbox"));
}

TEST_F(SessionInputTest, OverlayStateNumbersAndHoldSymbol) {
    Prefs::shared().setHoldKey(HoldKey::control);
    session->start();
    session->updateOverlay();
    EXPECT_EQ(session->overlay().state().nextNumber, 1);
    EXPECT_EQ(session->overlay().state().holdSymbol, QStringLiteral("Ctrl"));
    FeedbackComment one;
    one.text = "one";
    session->store().append(one);
    session->updateOverlay();
    EXPECT_EQ(session->overlay().state().nextNumber, 2);
    fake.fakeGlobalInput.flags = platform::InputEvent::control;
    send(platform::FakeGlobalInput::flagsChanged(59, platform::InputEvent::control, 0));
    EXPECT_TRUE(session->holding());
    EXPECT_TRUE(session->overlay().state().holding);
}
