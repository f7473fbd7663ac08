/*
 * Drives the two faces of the review panel, first the pill alone and then both faces hosted by a
 * session controller. The pill tests change comments, preferences or the fake clock and then read
 * the badge, buttons, tooltip and geometry, so they check that the view follows its sources
 * without being rebuilt. Animations move only when a test advances the fake clock, which makes
 * exact points in time testable. The hosted test changes the session's store and model and checks
 * that the panel's frame still equals the size the face asks for.
 */
#include "PanelFixture.h"

#include "controls/CapsBadgesButtons.h"
#include "controls/ControlsSheet.h"
#include "review/ExpandedPanel.h"
#include "review/PanelView.h"
#include "session/Session.h"
#include "telemetry/Telemetry.h"

namespace {

// The view owns the pill, so the plain pointer is valid from makePill() until the view is reset.
// Tests call makePill() themselves because some need preferences or comments in place before the
// view exists.
class PillTest : public PanelFixture {
protected:
    std::unique_ptr<PanelView> view;
    Pill* pill = nullptr;

    void makePill() {
        view = std::make_unique<PanelView>(PanelMode::pill, *model, store, threads, prefs);
        pill = view->pill();
        view->resize(view->sizeHint());
        view->show();
    }
    void TearDown() override {
        // The view was built on the base fixture's model, store and preferences, so it has to go
        // before the base class takes those down.
        view.reset();
        PanelFixture::TearDown();
    }
};

} // namespace

TEST_F(PillTest, BadgeAndSendFollowTheComments) {
    makePill();
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(view->expandedPanel(), nullptr);
    // At zero comments there is no badge object, not a badge showing 0. Code that reads the badge
    // has to allow for null, and a pointer kept from earlier is not valid once the count has
    // returned to zero.
    EXPECT_EQ(pill->badge(), nullptr);
    EXPECT_FALSE(pill->sendButton()->isEnabled());
    EXPECT_DOUBLE_EQ(pill->sendButton()->opacity(), 0.5);
    EXPECT_EQ(pill->sendButton()->text(), QStringLiteral("Send\u2026"));

    addComments(1);
    ASSERT_NE(pill->badge(), nullptr);
    EXPECT_EQ(pill->badge()->count(), 1);
    EXPECT_DOUBLE_EQ(pill->badge()->scale(), 1.0) << "a badge that just appeared does not bump";
    EXPECT_TRUE(pill->sendButton()->isEnabled());
    EXPECT_DOUBLE_EQ(pill->sendButton()->opacity(), 1.0);

    store.remove(store.comments().first().id);
    EXPECT_EQ(pill->badge(), nullptr);
    EXPECT_FALSE(pill->sendButton()->isEnabled());
}

TEST_F(PillTest, ButtonsReachTheModel) {
    int toggles = 0, ends = 0;
    model->onToggle = [&] { ++toggles; };
    model->onEnd = [&] { ++ends; };
    makePill();
    pill->reviewButton()->click();
    // The toggle count checked next is 1, from the review button alone, so this click on a
    // disabled button has not reached the handler.
    pill->sendButton()->click(); // disabled without comments
    EXPECT_EQ(toggles, 1);
    addComments(1);
    pill->sendButton()->click();
    EXPECT_EQ(toggles, 2) << "Send… opens the review panel";
    pill->endButton()->click();
    EXPECT_EQ(ends, 1);
}

TEST_F(PillTest, BadgeBumpsOnlyWhenTheCountGrows) {
    makePill();
    addComments(1);
    // Keeping this pointer relies on the badge being updated in place while the count goes from 1
    // to 2 and back to 1. Only the step between zero and one creates or removes it.
    CountBadge* badge = pill->badge();
    addComments(1);
    EXPECT_DOUBLE_EQ(badge->scale(), 1.0);
    // The bump rises for 0.12 s and returns over 0.18 s. The steps sample it halfway up at 0.06,
    // at the peak at 0.12, halfway down at 0.21 and at the end at 0.30 s.
    fake.advance(0.06);
    EXPECT_GT(badge->scale(), 1.1);
    fake.advance(0.06);
    EXPECT_NEAR(badge->scale(), CountBadge::bumpScale, 1e-6);
    fake.advance(0.09);
    EXPECT_LT(badge->scale(), CountBadge::bumpScale);
    EXPECT_GT(badge->scale(), 1.0);
    fake.advance(0.09);
    EXPECT_NEAR(badge->scale(), 1.0, 1e-6) << "back at 1 after 0.30 s";
    fake.advance(0.5);
    EXPECT_DOUBLE_EQ(badge->scale(), 1.0);

    store.remove(store.comments().last().id);
    EXPECT_EQ(badge->count(), 1);
    fake.advance(0.06);
    EXPECT_DOUBLE_EQ(badge->scale(), 1.0) << "a shrinking count does not bump";
}

TEST_F(PillTest, NoBumpUnderReduceMotion) {
    fake.fakeWorkspace.reduceMotionOn = true;
    makePill();
    addComments(1);
    addComments(1);
    // Samples at 0, 0.06, 0.12 and 0.18 s after the second comment, which covers the rise, the
    // peak and the start of the return of a normal bump. The count must still change; only the
    // movement is left out.
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(pill->badge()->scale(), 1.0);
        fake.advance(0.06);
    }
    EXPECT_EQ(pill->badge()->count(), 2);
}

TEST_F(PillTest, HiddenBadgeDoesNotBumpAndALateReturnIsHarmless) {
    makePill();
    addComments(1);
    view->hide();
    addComments(1);
    fake.advance(0.06);
    EXPECT_DOUBLE_EQ(pill->badge()->scale(), 1.0) << "only a badge on screen bumps";
    view->show();
    addComments(1);
    // At 0.05 s the bump is still rising, so its return is yet to come when the comments are
    // emptied and the badge disappears.
    fake.advance(0.05);
    store.setComments({}); // the badge goes before its return animation runs
    EXPECT_EQ(pill->badge(), nullptr);
    // Runs the clock past the moment when the return would have started. There is nothing to
    // compare: the test passes if no leftover animation step touches the removed badge.
    fake.advance(0.5);
}

TEST_F(PillTest, EndTooltipFollowsTheStartHint) {
    prefs.setStartMode(StartMode::doubleTap);
    prefs.setTapKey(TapKey::command);
    makePill();
    EXPECT_EQ(pill->endButton()->toolTip(), QStringLiteral("End session (Super twice)"));
    // The tooltip has to follow a preference changed while the pill is on screen; nothing is
    // rebuilt between these checks.
    prefs.setTapKey(TapKey::shift);
    EXPECT_EQ(pill->endButton()->toolTip(), QStringLiteral("End session (Shift twice)"));
    prefs.setStartShortcut(Shortcut{3, Shortcut::control | Shortcut::command, QStringLiteral("F")});
    prefs.setStartMode(StartMode::both);
    // The tooltip is compared with the hint from the preferences, and the hint's own wording is
    // pinned on the next line, so a failure tells which of the two has changed.
    EXPECT_EQ(pill->endButton()->toolTip(), QStringLiteral("End session (") + prefs.startHint() + ")");
    EXPECT_EQ(prefs.startHint(), QStringLiteral("Shift twice or Ctrl+Super+F"));
}

TEST_F(PillTest, HoldGlyphFollowsTheHoldKey) {
    makePill();
    const std::pair<HoldKey, QString> table[] = {{HoldKey::shift, "Shift"},
                                                 {HoldKey::command, "Super"},
                                                 {HoldKey::control, "Ctrl"},
                                                 {HoldKey::option, "Alt"}};
    // One glyph appears in three places: the shared function, the pill's key cap and the overlay's
    // badge. Comparing all three with the same table keeps them from drifting apart.
    for (const auto& [key, shown] : table) {
        prefs.setHoldKey(key);
        EXPECT_EQ(glyph(key), shown);
        EXPECT_EQ(pill->holdCap()->text(), shown);
        EXPECT_EQ(SessionController::holdSymbol(key), shown) << "the overlay's badge shows the same glyph";
    }
}

TEST_F(PillTest, NaturalSizeWithPaddingAndSpacing) {
    addComments(2);
    makePill();
    // Delivers the layout requests that Qt has queued, so that the positions read below are final.
    QCoreApplication::sendPostedEvents();
    const QSize natural = pill->sizeHint();
    EXPECT_EQ(view->sizeHint(), natural);
    EXPECT_EQ(pill->size(), natural);
    // Left to right with 2 points between items, 5 around them.
    QList<QWidget*> items{
        pill->titleGroup(), nullptr,          pill->holdHint(), nullptr, pill->reviewButton(),
        pill->sendButton(), pill->endButton()};
    // The separators have no accessors, so they are looked up by type and put into the two null
    // slots. This takes the first one found to be the left one, which the position checks below
    // confirm.
    const QList<Separator*> separators = pill->findChildren<Separator*>();
    ASSERT_EQ(separators.size(), 2);
    items[1] = separators[0];
    items[3] = separators[1];
    int tallest = 0;
    EXPECT_EQ(items.first()->x(), Pill::padding);
    for (int i = 0; i < items.size(); ++i) {
        tallest = std::max(tallest, items[i]->height());
        if (i > 0) {
            // QRect::right() is the last pixel inside the rectangle, hence the + 1. An item at x 5
            // with width 20 has right() 24, so with a spacing of 2 the next item starts at 27.
            EXPECT_EQ(items[i]->x(), items[i - 1]->geometry().right() + 1 + Pill::spacing) << i;
        }
    }
    EXPECT_EQ(items.last()->geometry().right() + 1 + Pill::padding, natural.width());
    EXPECT_EQ(natural.height(), tallest + 2 * Pill::padding);
    EXPECT_EQ(separators[0]->size(), QSize(5, 18));
    // What the face draws: the separators' line, and Send in the accent colour.
    EXPECT_TRUE(alike(colourAt(*view, separators[0], QPointF(2, 9)), Theme::border(), 6));
    EXPECT_TRUE(alike(buttonFill(*view, pill->sendButton()), Theme::accent()))
        << buttonFill(*view, pill->sendButton()).name().toStdString();
}

TEST_F(PillTest, LiveDotTakesEightPointsAndItsHaloSpills) {
    makePill();
    QCoreApplication::sendPostedEvents();
    auto* dot = pill->titleGroup()->findChild<LiveDot*>();
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->size(), QSize(8, 8));
    ASSERT_NE(dot->halo(), nullptr);
    EXPECT_EQ(dot->halo()->size(), QSize(14, 14));
    // The halo is 14 wide around a dot of 8, so it reaches 3 past the dot on each side. The layout
    // counts only the dot's 8.
    EXPECT_EQ(dot->halo()->geometry().center(), dot->geometry().center());
    // The halo is a sibling and not a child, because Qt clips a child widget to its parent and
    // would cut it down to the dot's own 8 by 8.
    EXPECT_EQ(dot->halo()->parentWidget(), dot->parentWidget());
    EXPECT_TRUE(dot->halo()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(PillTest, TitleAndHintAreDragHandles) {
    addComments(1);
    makePill();
    QCoreApplication::sendPostedEvents();
    // dragArea() is given the view and a point in it, so each widget's centre is mapped to the
    // window first. The review button is the counterexample: a press there has to stay a click.
    const auto centre = [](QWidget* w) { return w->mapTo(w->window(), w->rect().center()); };
    EXPECT_TRUE(FloatingPanel::dragArea(view.get(), centre(pill->titleGroup())));
    EXPECT_TRUE(FloatingPanel::dragArea(view.get(), centre(pill->badge())));
    EXPECT_TRUE(FloatingPanel::dragArea(view.get(), centre(pill->holdHint())));
    EXPECT_FALSE(FloatingPanel::dragArea(view.get(), centre(pill->reviewButton())));
}

TEST_F(PanelFixture, GalleryShowsTheCountBadge) {
    ControlsSheet sheet;
    const auto badges = sheet.findChildren<CountBadge*>();
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(badges.first()->count(), 3);
}

// The session controller hosts the real faces and fits its panel to them as they change.
class HostedPanelTest : public PanelFixture {
protected:
    Telemetry::SharedScope telemetry;
    // Taken while the fixture is being constructed, before SetUp() replaces the sink. The sink is
    // shared by the whole process, so TearDown() puts this one back for the tests that follow.
    SessionController::UsageSink savedSink = SessionController::usageSink();

    void SetUp() override {
        PanelFixture::SetUp();
        SessionController::usageSink() = [](const Telemetry::Event&) {};
    }
    void TearDown() override {
        SessionController::usageSink() = savedSink;
        PanelFixture::TearDown();
    }
    // One round may queue work for the next, such as a layout request that leads to a new panel
    // size, so events, idle work and a second of clock time are run five times over.
    static void settle(FakePlatform& fake) {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            fake.runUntilIdle();
            fake.advance(1.0);
        }
    }
};

TEST_F(HostedPanelTest, ControllerHostsBothFacesAndRefitsThem) {
    auto session = std::make_unique<SessionController>();
    session->showPanel(true);
    settle(fake);
    auto* review = qobject_cast<QWidget*>(session->panels().reviewHost());
    ASSERT_NE(dynamic_cast<PanelView*>(review), nullptr);
    ASSERT_NE(dynamic_cast<PanelView*>(session->panels().pillHost()), nullptr);
    EXPECT_EQ(dynamic_cast<PanelView*>(review)->mode(), PanelMode::review);
    // The central rule of this test: after settling, the panel's frame is exactly what the face
    // asks for. It is checked again after each kind of change, because comments, status and note
    // each alter the height in their own way.
    EXPECT_EQ(session->panels().panel()->frame().size().toSize(), review->sizeHint());
    EXPECT_EQ(review->sizeHint().width(), ExpandedPanel::panelWidth);
    const int before = review->sizeHint().height();

    for (int i = 0; i < 3; ++i)
        session->store().append(comment(QStringLiteral("Too tight")));
    settle(fake);
    EXPECT_NE(review->sizeHint().height(), before);
    EXPECT_EQ(session->panels().panel()->frame().size().toSize(), review->sizeHint()) << "comments added";

    session->panelModel().setStatus(QStringLiteral("Sent to Fix the header. A long status text that wraps "
                                                   "over more than one line of the footer."));
    settle(fake);
    EXPECT_EQ(session->panels().panel()->frame().size().toSize(), review->sizeHint()) << "status set";

    session->store().setOverallNote(QStringLiteral("one\ntwo\nthree"));
    settle(fake);
    EXPECT_EQ(session->panels().panel()->frame().size().toSize(), review->sizeHint()) << "the note grew";
    // The controller goes while the fixture is still whole, and the settling afterwards runs
    // whatever it had left queued.
    session.reset();
    settle(fake);
}
