/*
 * The tests run the onboarding from the window down: OnboardingWindow makes a model and a view,
 * the footer and Return move the model's step, and the model stores each step under one key so
 * that a later showing can resume there. Closing the window at any step marks the onboarding done
 * and drops the stored step, while the login item is changed only when the last step is finished.
 * The fake clock drives the permission polling and the cross-fade. Cases that share the settings
 * or the login item set them again before each round.
 */
#include "onboarding/OnboardingWindow.h"
#include "OnboardingFixture.h"
#include "controls/Buttons.h"
#include "onboarding/DoneStep.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/WelcomeStep.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// The tests read and write this key in the defaults directly, so it must match the one the model
// stores under.
const QString stepKey = QStringLiteral("onboardingStep");

// The footer as the view shows it: each button's title and look.
QList<OnboardingView::FooterButton> shownFooter(const OnboardingView& view) {
    QList<OnboardingView::FooterButton> out;
    // The third field marks the Back button and is derived from the title here, so that whole
    // lists can be compared with the expected ones.
    for (SWButton* b : view.buttons())
        out.append({b->text(), b->buttonStyle().kind, b->text() == QStringLiteral("Back")});
    return out;
}

TEST_F(OnboardingTest, AShowingWithoutAStepStartsAtTheStoredStepWithinTheSteps) {
    struct Case {
        const char* name;
        QVariant stored; // invalid: nothing stored
        bool done;
        int expected;
    };
    // Whole numbers are pulled into the range 0 to 4: 7 becomes 4 and -3 becomes 0. A text or a
    // fraction is not converted, so "3" and 2.5 both start at 0. Once onboarding is done the
    // stored step no longer counts, and even a valid 2 gives 0.
    const Case cases[] = {
        {"stored step", qint64(2), false, 2},
        {"last step", qint64(4), false, 4},
        {"over the last", qint64(7), false, 4},
        {"negative", qint64(-3), false, 0},
        {"text", QStringLiteral("3"), false, 0},
        {"a fraction", 2.5, false, 0},
        {"absent", QVariant(), false, 0},
        {"stored step, onboarding done", qint64(2), true, 0},
        {"over the last, onboarding done", qint64(7), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window of the case before stored its own step under this key, so "absent" has to
        // remove it.
        if (c.stored.isValid())
            defaults().set(stepKey, c.stored);
        else
            defaults().remove(stepKey);
        prefs().setOnboardingDone(c.done);
        // The same answer is checked twice, from the function alone and from a window that is
        // shown without a step.
        EXPECT_EQ(OnboardingWindow::startStep(defaults(), c.done), c.expected);

        OnboardingWindow onboarding;
        onboarding.show(std::nullopt, false);
        ASSERT_NE(onboarding.model(), nullptr);
        EXPECT_EQ(onboarding.model()->step(), c.expected);
        // Stored at once, so a launch that ends on it (a kill, a logout) resumes there.
        EXPECT_EQ(defaults().intValue(stepKey), c.expected) << "the start step is not stored";
    }
}

TEST_F(OnboardingTest, EveryStepAssignmentIsStoredButNotTheStartStep) {
    // Building a model at step 3 must write nothing; the first write comes from the assignment
    // below.
    OnboardingModel model(3, prefs());
    EXPECT_FALSE(defaults().contains(stepKey));
    model.setStep(3);
    EXPECT_EQ(defaults().intValue(stepKey), 3) << "stored even when unchanged";
    model.next();
    EXPECT_EQ(model.step(), 4);
    EXPECT_EQ(defaults().intValue(stepKey), 4);

    int finished = 0;
    // Set before the next call, because next() on step 4 reports the end through this callback
    // instead of going on to a step 5.
    model.onFinish = [&] { ++finished; };
    model.next();
    EXPECT_EQ(finished, 1) << "next on the last step finishes";
    EXPECT_EQ(model.step(), 4);

    model.setStep(0);
    model.back();
    EXPECT_EQ(model.step(), 0) << "never below the first step";
    EXPECT_EQ(defaults().intValue(stepKey), 0);
    model.setStep(1);
    model.back();
    EXPECT_EQ(model.step(), 0);
}

TEST_F(OnboardingTest, OpenAtLoginStartsOnUntilOnboardingIsDoneThenFollowsTheLoginItem) {
    struct Case {
        bool done;
        platform::LoginItem::Status status;
        bool expected;
    };
    using S = platform::LoginItem::Status;
    // Before onboarding is done the choice is on whatever the login item says. Afterwards only
    // "enabled" counts as on; an item that still waits for approval is shown as off.
    const Case cases[] = {{false, S::notRegistered, true},
                          {false, S::enabled, true},
                          {true, S::enabled, true},
                          {true, S::notRegistered, false},
                          {true, S::requiresApproval, false}};
    for (const Case& c : cases) {
        // The status and the done flag must be set before the model is built, since its starting
        // choice depends on both.
        login.setStatus(c.status);
        prefs().setOnboardingDone(c.done);
        EXPECT_EQ(OnboardingModel(0, prefs()).openAtLogin(), c.expected) << c.done << " " << int(c.status);
    }
}

TEST_F(OnboardingTest, TheFooterFollowsTheStepAndThePermissions) {
    using K = SWButtonStyle::Kind;
    using B = OnboardingView::FooterButton;
    const B back{QStringLiteral("Back"), K::plain, true};
    struct Case {
        int step;
        bool accessibility, screen;
        QList<B> expected;
    };
    // Permissions matter on step 2 only: if either is missing, Later appears and Next drops from
    // primary to bordered. The other steps get their usual footer even with both refused. A step
    // of 9 lies past the end and gets the footer of the last step.
    const Case cases[] = {
        {0, false, false, {{QStringLiteral("Show me"), K::primary}}},
        {1, false, false, {back, {QStringLiteral("Got it"), K::primary}}},
        {2, true, true, {back, {QStringLiteral("Next"), K::primary}}},
        {2, true, false, {back, {QStringLiteral("Later"), K::plain}, {QStringLiteral("Next"), K::bordered}}},
        {2, false, true, {back, {QStringLiteral("Later"), K::plain}, {QStringLiteral("Next"), K::bordered}}},
        {2, false, false, {back, {QStringLiteral("Later"), K::plain}, {QStringLiteral("Next"), K::bordered}}},
        {3, false, false, {back, {QStringLiteral("Next"), K::primary}}},
        {4, false, false, {back, {QStringLiteral("Let's go"), K::primary}}},
        {9, true, true, {back, {QStringLiteral("Let's go"), K::primary}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The model asks the platform when it is built, so the fakes are set first.
        fake.fakeAccessibility.trusted = c.accessibility;
        fake.fakeScreenCapture.granted = c.screen;
        OnboardingModel model(c.step, prefs());
        OnboardingView view(model, prefs());
        EXPECT_EQ(shownFooter(view), c.expected);
        for (SWButton* b : view.buttons())
            EXPECT_TRUE(b->buttonStyle().large) << b->text().toStdString();
    }
}

TEST_F(OnboardingTest, TheFooterButtonsAndReturnMoveTheSteps) {
    OnboardingModel model(0, prefs());
    OnboardingView view(model, prefs());
    // The forward button is the last in the list and Back the first. The list is fetched again for
    // each click, because the footer changes with the step.
    view.buttons().last()->click(); // Show me
    EXPECT_EQ(model.step(), 1);
    view.buttons().first()->click(); // Back
    EXPECT_EQ(model.step(), 0);
    EXPECT_EQ(defaults().intValue(stepKey), 0);

    // Sent straight to the view, so the test needs neither a shown window nor keyboard focus.
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&view, &ret);
    EXPECT_EQ(model.step(), 1) << "Return is the footer's default action";

    fake.fakeScreenCapture.granted = false;
    // The view is not shown and so does not poll; the model has to be told to read the platform
    // again. Only then does step 2 have its three buttons with Later in the middle.
    model.refreshPermissions();
    model.setStep(2);
    ASSERT_EQ(view.buttons().size(), 3u);
    view.buttons()[1]->click(); // Later
    EXPECT_EQ(model.step(), 3) << "Later moves on too";
}

TEST_F(OnboardingTest, WhileShownThePermissionsArePolledEverySecond) {
    fake.fakeScreenCapture.granted = false;
    OnboardingModel model(2, prefs());
    OnboardingView view(model, prefs());
    EXPECT_FALSE(view.polling());
    view.show();
    ASSERT_TRUE(view.polling());
    ASSERT_EQ(view.buttons().size(), 3u);

    // The platform changes first and the model learns of it at the next poll, one second later.
    // The footer then loses Later and Next becomes primary.
    fake.fakeScreenCapture.granted = true;
    fake.advance(1.0);
    EXPECT_TRUE(model.screenRecording());
    using K = SWButtonStyle::Kind;
    const QList<OnboardingView::FooterButton> expected = {{QStringLiteral("Back"), K::plain, true},
                                                          {QStringLiteral("Next"), K::primary}};
    EXPECT_EQ(shownFooter(view), expected);

    // Counted from here on, after the change above has been published, so the expected number is
    // zero.
    int changes = 0;
    QObject::connect(&model, &OnboardingModel::accessibilityChanged, [&] { ++changes; });
    QObject::connect(&model, &OnboardingModel::screenRecordingChanged, [&] { ++changes; });
    // Three seconds cover several polls, each of which finds the same state.
    fake.advance(3.0);
    EXPECT_EQ(changes, 0) << "an unchanged state publishes nothing";

    view.hide();
    EXPECT_FALSE(view.polling());
    // Revoked after hide(): a poll would turn the model's value to false, so a value that is still
    // true shows that none ran.
    fake.fakeAccessibility.trusted = false;
    fake.advance(2.0);
    EXPECT_TRUE(model.accessibility()) << "no polling while hidden";
}

TEST_F(OnboardingTest, AFrozenModelKeepsThePermissionsItWasGiven) {
    OnboardingModel model(2, prefs());
    model.frozen = true;
    model.setAccessibility(false);
    model.setScreenRecording(true);
    // Both values in the model now differ from the platform: accessibility is refused in the model
    // but granted by the fake, and screen recording the other way round. A single poll in the 2.5
    // seconds would flip them.
    fake.fakeScreenCapture.granted = false;
    OnboardingView view(model, prefs());
    view.show();
    fake.advance(2.5);
    EXPECT_FALSE(model.accessibility());
    EXPECT_TRUE(model.screenRecording());
}

TEST_F(OnboardingTest, FinishingChangesTheLoginItemOnlyWhenTheChoiceDiffers) {
    using S = platform::LoginItem::Status;
    struct Case {
        bool choice;
        S before;
        S after;
        int registrations, unregistrations;
    };
    // The four pairs of choice and status: a call is expected only where they disagree, one
    // registration for on against off and one removal for off against on.
    const Case cases[] = {
        {true, S::notRegistered, S::enabled, 1, 0},
        {true, S::enabled, S::enabled, 0, 0},
        {false, S::enabled, S::notRegistered, 0, 1},
        {false, S::notRegistered, S::notRegistered, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.choice << " " << int(c.before));
        login.setStatus(c.before);
        // The login item is shared by all cases, so its counters start again from zero.
        login.registrations = login.unregistrations = 0;
        OnboardingWindow onboarding;
        onboarding.show(4, false);
        // Set in each case, because the starting choice is not the same throughout: the first case
        // leaves onboarding done, and later models then follow the login item.
        onboarding.model()->setOpenAtLogin(c.choice);
        auto* view = onboarding.window()->findChild<OnboardingView*>();
        ASSERT_NE(view, nullptr);
        // The last footer button on step 4 finishes, which applies the choice and closes the
        // window.
        view->buttons().last()->click(); // Let's go
        EXPECT_EQ(login.status(), c.after);
        EXPECT_EQ(login.registrations, c.registrations);
        EXPECT_EQ(login.unregistrations, c.unregistrations);
        EXPECT_EQ(onboarding.window(), nullptr) << "finishing closes the window";
        EXPECT_TRUE(prefs().onboardingDone());
        // Runs the deletes still pending before the next case makes its window.
        settle();
    }
}

TEST_F(OnboardingTest, ClosingAtAnyStepCompletesOnboardingWithoutTouchingTheLoginItem) {
    for (int step = 0; step <= 4; ++step) {
        SCOPED_TRACE(step);
        // The close in the round before marked onboarding as done; reset here, the check below can
        // only pass through this round's close.
        prefs().setOnboardingDone(false);
        login.setStatus(platform::LoginItem::Status::enabled);
        login.registrations = login.unregistrations = 0;
        OnboardingWindow onboarding;
        onboarding.show(step, false);
        // Makes sure a step is stored, so that its absence after the close means it was removed
        // and not that it was never there.
        onboarding.model()->setStep(step);
        ASSERT_TRUE(defaults().contains(stepKey));
        // The item is enabled and the choice is now off, the very pair for which finishing would
        // unregister it. Closing must leave the item alone.
        onboarding.model()->setOpenAtLogin(false);
        onboarding.window()->close(); // the title bar's close button
        EXPECT_TRUE(prefs().onboardingDone());
        EXPECT_FALSE(defaults().contains(stepKey));
        EXPECT_EQ(onboarding.window(), nullptr);
        EXPECT_EQ(onboarding.model(), nullptr);
        EXPECT_EQ(login.registrations + login.unregistrations, 0);
        EXPECT_EQ(login.status(), platform::LoginItem::Status::enabled);
        settle();
    }
}

TEST_F(OnboardingTest, ShowingWhileOpenJumpsToTheStepAndKeepsTheModel) {
    OnboardingWindow onboarding;
    // The first showing passes true for the migration; the later ones pass false, and the welcome
    // note must still be the migrated one.
    onboarding.show(std::nullopt, true);
    OnboardingModel* model = onboarding.model();
    QWidget* window = onboarding.window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Welcome to Snagwise"));
    EXPECT_EQ(window->size(), QSize(440, 600));
    model->setStep(3);

    // The window is open, so the call only moves the step. Model and window must be the same
    // objects as before, and the jump is stored like any other step.
    onboarding.show(0, false);
    EXPECT_EQ(onboarding.model(), model);
    EXPECT_EQ(onboarding.window(), window);
    EXPECT_EQ(model->step(), 0);
    EXPECT_EQ(defaults().intValue(stepKey), 0);
    EXPECT_TRUE(model->migrated) << "the migration flag of a later showing is ignored";
    // The cast gives null unless the step now shown is really the welcome step, so the jump is
    // checked in the view as well as in the model.
    auto* welcome = qobject_cast<WelcomeStep*>(window->findChild<OnboardingView*>()->stepView());
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->noteLabel()->accessibleName(), WelcomeStep::note(true));

    onboarding.show(std::nullopt, false);
    EXPECT_EQ(model->step(), 0) << "no step given: the step stays";
}

TEST_F(OnboardingTest, AHiddenWindowIsReplacedByAFreshOneAtTheStoredStep) {
    OnboardingWindow onboarding;
    QList<QWidget*> made;
    // Counts the windows made: one for each showing here, as the second finds the first one
    // hidden.
    onboarding.onWindowMade = [&](QWidget* w) { made.append(w); };
    onboarding.show(0, false);
    // This step is stored and is what the second window starts from, as that showing names no
    // step.
    onboarding.model()->setStep(2);
    OnboardingModel* first = onboarding.model();
    // hide() is not close(): the onboarding stays unfinished and its stored step is kept.
    onboarding.window()->hide();

    onboarding.show(std::nullopt, false);
    EXPECT_NE(onboarding.model(), first);
    EXPECT_EQ(onboarding.model()->step(), 2);
    EXPECT_EQ(made.size(), 2);
    EXPECT_FALSE(prefs().onboardingDone()) << "replacing a hidden window is not a close";
    EXPECT_TRUE(defaults().contains(stepKey));
}

TEST_F(OnboardingTest, TheWindowIsCentredOnAScreen) {
    OnboardingWindow onboarding;
    onboarding.show(0, false);
    QWidget* window = onboarding.window();
    // The available geometry leaves out panels and docks, so the window is centred in the part of
    // the screen it can use.
    const QRect screen = window->screen()->availableGeometry();
    // Centres are whole numbers, so a small difference from rounding is accepted.
    EXPECT_LE(std::abs(window->geometry().center().x() - screen.center().x()), 2);
    EXPECT_LE(std::abs(window->geometry().center().y() - screen.center().y()), 2);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
}

} // namespace

// The window moves by dragging its background, where no control takes the press.
TEST_F(OnboardingTest, DraggingTheBackgroundMovesTheWindow) {
    OnboardingWindow onboarding;
    onboarding.show(0, false);
    QWidget* window = onboarding.window();
    // A known place to start from, away from the centre the window opened at.
    window->move(200, 100);
    const QPoint start = window->pos();
    const QPoint at(30,
                    OnboardingView::viewHeight - OnboardingView::footerHeight / 2); // the footer's left end
    // Finds the widget that really lies under the point, as the press has to go to it and not to
    // the window.
    QWidget* target = window->childAt(at);
    ASSERT_NE(target, nullptr);
    QPoint local = target->mapFrom(window, at);
    // target and local are captured by reference, so assigning them anew further down sends the
    // same gesture to the button instead.
    auto send = [&](QEvent::Type type, QPoint offset, Qt::MouseButtons held) {
        const QPoint global = target->mapToGlobal(local) + offset;
        QMouseEvent e(type, QPointF(local + offset), QPointF(global), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    };
    send(QEvent::MouseButtonPress, QPoint(), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(40, 25), Qt::LeftButton);
    // By the time of a release the button is no longer held, hence NoButton here after LeftButton
    // for the press and the move.
    send(QEvent::MouseButtonRelease, QPoint(40, 25), Qt::NoButton);
    EXPECT_EQ(window->pos(), start + QPoint(40, 25));
    // A press on a button is the button's: it moves nothing.
    SWButton* forward = window->findChild<OnboardingView*>()->buttons().value(0);
    // value(0) gives null for an empty footer instead of failing. On step 0 the only button is the
    // forward one.
    ASSERT_NE(forward, nullptr);
    target = forward;
    local = forward->rect().center();
    send(QEvent::MouseButtonPress, QPoint(), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(40, 25), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(40, 25), Qt::NoButton);
    // Still the offset of the first drag: a second move would have made it (80, 50).
    EXPECT_EQ(window->pos(), start + QPoint(40, 25));
}

// Next and Back cross-fade the steps (the old one's picture fades out as the new one fades
// in) while the capsules and the footer's buttons change with them; Show Welcome on an open
// window jumps without any of it, and so does every change when motion is reduced.
TEST_F(OnboardingTest, StepChangesCrossFadeUnlessTheyJumpOrMotionIsReduced) {
    // A widget without an opacity effect is drawn in full, so it counts as 1.0. The checks after a
    // fade therefore hold whether the effect was removed or left at full opacity.
    auto opacity = [](QWidget* w) {
        auto* e = w ? qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()) : nullptr;
        return e ? e->opacity() : 1.0;
    };
    OnboardingWindow onboarding;
    onboarding.show(0, false);
    auto* view = onboarding.window()->findChild<OnboardingView*>();
    ASSERT_NE(view, nullptr);

    onboarding.model()->next();
    // No time has passed since next(), so both steps are at the very start of the fade: the old
    // one almost opaque, the new one almost invisible.
    ASSERT_NE(view->fadingStep(), nullptr) << "the old step does not fade out";
    EXPECT_GT(opacity(view->fadingStep()), 0.95);
    EXPECT_LT(opacity(view->stepView()), 0.05);
    EXPECT_LT(opacity(view->buttons().value(0)), 0.05) << "the new buttons come in with the step";
    fake.advance(OnboardingView::fadeDuration / 2);
    // Halfway through, both must be partly visible; the wide bounds leave the exact curve open.
    const double out = opacity(view->fadingStep()), in = opacity(view->stepView());
    EXPECT_GT(out, 0.2);
    EXPECT_LT(out, 0.8);
    EXPECT_GT(in, 0.2);
    EXPECT_LT(in, 0.8);
    EXPECT_GT(view->changeProgress(), 0.3);
    // With the half from before this makes one and a half durations, well past the end: the old
    // picture is gone and the new step opaque.
    fake.advance(OnboardingView::fadeDuration);
    EXPECT_EQ(view->fadingStep(), nullptr);
    EXPECT_DOUBLE_EQ(opacity(view->stepView()), 1.0);
    EXPECT_DOUBLE_EQ(view->changeProgress(), 1.0);

    // Starts a new fade and leaves it unfinished, so the jump below must also end a fade that is
    // under way.
    onboarding.model()->next(); // step 2
    onboarding.show(0, false);  // Show Welcome while it is open
    EXPECT_EQ(onboarding.model()->step(), 0);
    EXPECT_EQ(view->fadingStep(), nullptr) << "a jump does not fade";
    EXPECT_DOUBLE_EQ(opacity(view->stepView()), 1.0);
    EXPECT_DOUBLE_EQ(view->changeProgress(), 1.0);

    // The setting changes while the window is open and has to be respected from the next step
    // change on.
    fake.fakeWorkspace.reduceMotionOn = true;
    onboarding.model()->next();
    EXPECT_EQ(view->fadingStep(), nullptr) << "reduced motion: no fade";
    EXPECT_DOUBLE_EQ(opacity(view->stepView()), 1.0);
    fake.fakeWorkspace.reduceMotionOn = false;
    onboarding.window()->close();
    settle();
}
