/*
 * Runs AppDelegate on a fake platform and checks what it does at launch, on hot keys, clicks and
 * menu choices, and around quitting. The fixture hands it factories for the session, popover and
 * welcome window; the delegate owns what they build, while the fixture keeps raw pointers to drive
 * the fakes and read their counters. Settings are put into the fake defaults before launch(). Work
 * the delegate leaves for a later turn runs when a test calls runUntilIdle() or advance(). Two
 * tests use the real welcome window, and one of them also runs Qt's own event loop.
 */
#include "app/AppDelegate.h"
#include "core/Settings.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingWindow.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Counts the calls it gets and keeps just enough state to answer the delegate. Setting comments
// notifies nobody; a test calls commentsHandler itself when the delegate should hear of it.
struct FakeSession : SessionHost {
    bool active_ = false;
    bool expanded = false;
    int comments = 0;
    int starts = 0, ends = 0, reviews = 0, shows = 0, tapStarts = 0, clears = 0;
    bool tapResult = true;
    std::function<void()> activeHandler, commentsHandler;
    bool active() const override { return active_; }
    // The flag changes before the handler runs, so a handler that asks active() sees the new
    // state. The handler is empty until the delegate subscribes.
    void start() override {
        ++starts;
        active_ = true;
        if (activeHandler)
            activeHandler();
    }
    void end() override {
        ++ends;
        active_ = false;
        if (activeHandler)
            activeHandler();
    }
    void prepareReview() override { ++reviews; }
    // Remembers the last request, so panelExpanded() answers as if the panel had followed it.
    void showPanel(bool e) override {
        ++shows;
        expanded = e;
    }
    bool panelExpanded() const override { return expanded; }
    bool startTap() override {
        ++tapStarts;
        return tapResult;
    }
    int commentCount() const override { return comments; }
    // Only counted: comments keeps its number, so a menu opened after a clear still shows the old
    // count.
    void clearComments() override { ++clears; }
    // There is one slot per handler; a second subscription would replace the first.
    void onActiveChanged(std::function<void()> h) override { activeHandler = std::move(h); }
    void onCommentsChanged(std::function<void()> h) override { commentsHandler = std::move(h); }
};

struct FakePopover : PopoverHost {
    bool shown = false;
    bool sessionActive = false;
    void show(PopoverPage) override { shown = true; }
    bool isShown() const override { return shown; }
    // The state changes before onClose runs, so a callback that asks isShown() gets false. The
    // tests use this path to see the status item lose its highlight.
    void close() override {
        shown = false;
        onClose();
    }
    void setSessionActive(bool a) override { sessionActive = a; }
};

// Records the arguments of each request instead of opening a window. A step of nullopt means that
// the caller named none, which differs from step 0.
struct FakeOnboarding : OnboardingHost {
    struct Call {
        std::optional<int> step;
        bool migrated;
    };
    QList<Call> calls;
    void show(std::optional<int> step, bool migrated) override { calls.append({step, migrated}); }
};

// Members are destroyed in reverse order, so the delegate goes before the settings scope, the
// platform scope and the fake platform it works on. Keep it declared after them.
struct DelegateTest : ::testing::Test {
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefsScope;
    platform::FakeDefaults& d = fake.fakeDefaults.fakeStandard();
    // Set by the factories in make() and not owned. They dangle once the delegate is destroyed,
    // until the next launch fills them again.
    FakeSession* session = nullptr;
    FakePopover* popover = nullptr;
    FakeOnboarding* onboarding = nullptr;
    int hubStarts = 0, telemetryStarts = 0, flushes = 0;
    std::unique_ptr<AppDelegate> delegate;

    // With the real welcome window, and the application's own quit.
    OnboardingWindow* realOnboarding = nullptr;
    // Must be set before launch(), because the factory reads it when the delegate asks for the
    // welcome window.
    bool useRealOnboarding = false;

    AppDelegate& make() {
        AppDelegate::Parts parts;
        // The real quit, so that the quitting test can end a running event loop through the
        // delegate.
        parts.quit = [] { QCoreApplication::quit(); };
        parts.makeSession = [this] {
            auto s = std::make_unique<FakeSession>();
            session = s.get();
            return s;
        };
        parts.makePopover = [this] {
            auto p = std::make_unique<FakePopover>();
            popover = p.get();
            return p;
        };
        // The return type is spelled out because the two branches return different unique_ptr
        // types, which a lambda can't reconcile by itself.
        parts.makeOnboarding = [this]() -> std::unique_ptr<OnboardingHost> {
            if (useRealOnboarding) {
                auto o = std::make_unique<OnboardingWindow>();
                realOnboarding = o.get();
                return o;
            }
            auto o = std::make_unique<FakeOnboarding>();
            onboarding = o.get();
            return o;
        };
        // The hub and the telemetry are reduced to counters, so no test starts the real ones.
        parts.startHub = [this] { ++hubStarts; };
        parts.startTelemetry = [this] { ++telemetryStarts; };
        parts.flushTelemetry = [this] { ++flushes; };
        // The new delegate is built before the assignment destroys an old one. Tests that launch
        // more than once therefore reset the delegate or move it away first, so the two don't
        // overlap by accident.
        delegate = std::make_unique<AppDelegate>(parts);
        return *delegate;
    }
    void launch() { make().applicationDidFinishLaunching(); }
};

} // namespace

// Separates what happens inside the launch call from what the subscriptions deliver on the next
// turn, then follows a comment count, a session start and the termination through the delegate.
TEST_F(DelegateTest, LaunchOrderAndSubscriptionsOnALaterTurn) {
    launch();
    EXPECT_DOUBLE_EQ(fake.fakeAccessibility.globalTimeout, 0.25);
    EXPECT_EQ(hubStarts, 1);
    EXPECT_EQ(telemetryStarts, 1);
    EXPECT_TRUE(fake.fakeStatusItem.created);
    // Measured in device-independent units, so a glyph of 36 by 36 pixels at a ratio of 2 passes
    // as well.
    EXPECT_EQ(fake.fakeStatusItem.glyph.deviceIndependentSize().toSize(), QSize(18, 18));
    // Nothing is delivered inside the launch itself.
    EXPECT_FALSE(delegate->hasPopover());
    EXPECT_TRUE(fake.fakeHotKeys.registered.isEmpty());
    // This turn delivers the first values of the subscriptions: the session's active flag and the
    // two default shortcuts.
    fake.runUntilIdle();
    EXPECT_TRUE(delegate->hasPopover()) << "the active-flag delivery creates the popover";
    EXPECT_EQ(fake.fakeHotKeys.registered.size(), 2);

    session->comments = 3;
    // The handler only schedules the update. The title stays empty until the loop turns, and then
    // gets the count with a space before it.
    session->commentsHandler();
    EXPECT_EQ(fake.fakeStatusItem.title, "");
    fake.runUntilIdle();
    EXPECT_EQ(fake.fakeStatusItem.title, " 3");

    // Set directly on the fake, without a click, so that only the session start can be what closes
    // it.
    popover->shown = true;
    session->start();
    fake.runUntilIdle();
    EXPECT_TRUE(popover->sessionActive);
    EXPECT_FALSE(popover->shown) << "a session start closes the popover";

    delegate->applicationWillTerminate();
    // The flush has to happen inside the call: no further turn of the loop is given before this
    // check.
    EXPECT_EQ(flushes, 1);
}

// Each row is one combination of stored flags and permission at launch, and says whether the
// welcome opens and how often screen capture is requested.
TEST_F(DelegateTest, OnboardingDecision) {
    struct Case {
        const char* name;
        bool done;
        bool welcome;
        // nullopt leaves the key out of the store, which is the state of a user who was never
        // asked.
        std::optional<bool> asked;
        bool hasStep;
        bool captureGranted;
        bool opens;
        int captureRequests;
    };
    // The rows follow two rules. The welcome opens when onboarding isn't done and there is a
    // migration flag, a stored step or no record of having asked. Capture is requested once when
    // the welcome stays closed and the permission is missing. In the "existing user" row none of
    // the three reasons holds, so nothing opens and one request is made.
    const Case cases[] = {
        {"done, capture missing", true, false, true, false, false, false, 1},
        {"done, capture granted", true, false, true, false, true, false, 0},
        {"done after a migration", true, true, true, false, false, false, 1},
        {"existing user", false, false, true, false, false, false, 1},
        {"existing user, capture granted", false, false, true, false, true, false, 0},
        {"asked but a step is stored", false, false, true, true, false, true, 0},
        {"never asked", false, false, std::nullopt, false, false, true, 0},
        {"first launch after a migration", false, true, true, false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store and the shared Prefs outlast the delegate, so both are cleared for each row;
        // otherwise the keys of the row before would take part in the decision.
        d.clear();
        Prefs::resetShared();
        // The fake counts across launches, so the counter starts from 0 in each row.
        fake.fakeScreenCapture.requests = 0;
        fake.fakeScreenCapture.granted = c.captureGranted;
        if (c.done)
            d.set("onboardingDone", true);
        if (c.welcome)
            d.set("showMigrationWelcome", true);
        if (c.asked)
            d.set("askedAccessibility", *c.asked);
        if (c.hasStep)
            d.set("onboardingStep", qint64(2));
        launch();
        // Dereferenced in rows that open nothing as well, so the test also relies on the launch
        // creating the welcome host every time.
        EXPECT_EQ(onboarding->calls.size(), c.opens ? 1 : 0);
        if (c.opens) {
            // Even with step 2 in the store the delegate passes no step; resuming is left to the
            // window, as the quitting test further down shows.
            EXPECT_FALSE(onboarding->calls[0].step.has_value());
            EXPECT_EQ(onboarding->calls[0].migrated, c.welcome);
            // Opening the welcome counts as having asked, so this is stored even in the row where
            // the key was absent.
            EXPECT_EQ(d.boolValue("askedAccessibility"), true);
        }
        EXPECT_EQ(fake.fakeScreenCapture.requests, c.captureRequests);
        EXPECT_FALSE(d.contains("showMigrationWelcome")) << "the welcome flag is read and removed";
        // The delegate goes first and the loop is emptied after it, so work left over from this
        // row can't run during the next one.
        delegate.reset();
        fake.runUntilIdle();
    }
}

TEST_F(DelegateTest, AccessibilityPresentStartsTheTapAndLogsOnce) {
    d.set("onboardingDone", true);
    fake.fakeAccessibility.trusted = true;
    launch();
    // No turn of the loop comes before this: with the permission present, the tap starts within
    // the launch itself.
    EXPECT_EQ(session->tapStarts, 1);
    // Compares the whole log, so a second line of any kind would fail the test too.
    EXPECT_EQ(fake.fakeLog.lines(), QStringList{"Snagwise: input tap started: true"});
    EXPECT_FALSE(delegate->trustTimerRunning());
    EXPECT_EQ(fake.fakeAccessibility.prompts, 0);
}

TEST_F(DelegateTest, TrustGrantedLaterStartsTheTapOnTheThirdTickWithoutALogLine) {
    d.set("onboardingDone", true);
    fake.fakeAccessibility.trusted = false;
    launch();
    EXPECT_EQ(fake.fakeAccessibility.prompts, 1) << "asked once";
    EXPECT_EQ(d.boolValue("askedAccessibility"), true);
    EXPECT_TRUE(delegate->trustTimerRunning());
    // The timer ticks every 2 s. By 5.0 s the ticks at 2 s and 4 s have found no permission. It is
    // granted now, so 5.9 s is still too early and 6.1 s lies just past the tick at 6 s.
    fake.advance(5.0);
    EXPECT_EQ(session->tapStarts, 0);
    fake.fakeAccessibility.trusted = true;
    fake.advance(0.9);
    EXPECT_EQ(session->tapStarts, 0) << "no tick between 4 s and 6 s";
    fake.advance(0.2);
    EXPECT_EQ(session->tapStarts, 1) << "the third tick, at 6 s";
    EXPECT_FALSE(delegate->trustTimerRunning());
    // A timer still running would tick five more times in these 10 s and start the tap again.
    fake.advance(10);
    EXPECT_EQ(session->tapStarts, 1);
    EXPECT_TRUE(fake.fakeLog.lines().filter("input tap").isEmpty());

    // The next launch in the same settings domain shows no prompt again.
    delegate.reset();
    fake.fakeAccessibility.trusted = false;
    launch();
    // The counter still stands at the one prompt of the first launch, because askedAccessibility
    // stayed in the store.
    EXPECT_EQ(fake.fakeAccessibility.prompts, 1);
}

// The store is empty, so the welcome opens and takes the place of the prompt. The timer must run
// all the same, or a permission granted meanwhile would go unnoticed.
TEST_F(DelegateTest, OnboardingLaunchShowsNoSystemPrompt) {
    fake.fakeAccessibility.trusted = false;
    launch();
    ASSERT_EQ(onboarding->calls.size(), 1);
    EXPECT_EQ(fake.fakeAccessibility.prompts, 0);
    EXPECT_TRUE(delegate->trustTimerRunning());
}

// Goes through start mode, set or cleared shortcuts and the recording flag, and compares the hot
// keys registered after each change.
TEST_F(DelegateTest, HotKeyMatrix) {
    const Shortcut start = Prefs::defaultStartShortcut, reviewKey = Prefs::defaultReviewShortcut;
    struct Case {
        StartMode mode;
        bool hasStart, hasReview, recording;
        QList<quint32> keys; // registered key codes
    };
    // A start shortcut that is set still isn't registered in doubleTap mode, and while a shortcut
    // is being recorded nothing is registered, so that the keys pressed reach the recorder.
    const Case cases[] = {
        {StartMode::both, true, true, false, {start.keyCode, reviewKey.keyCode}},
        {StartMode::shortcut, true, true, false, {start.keyCode, reviewKey.keyCode}},
        {StartMode::doubleTap, true, true, false, {reviewKey.keyCode}},
        {StartMode::both, false, true, false, {reviewKey.keyCode}},
        {StartMode::shortcut, false, true, false, {reviewKey.keyCode}},
        {StartMode::both, false, false, false, {}},
        {StartMode::both, true, false, false, {start.keyCode}},
        {StartMode::both, true, true, true, {}},
    };
    d.set("onboardingDone", true);
    launch();
    fake.runUntilIdle();
    Prefs& prefs = Prefs::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        // The rows share one delegate, so each also tests the change from the row before: keys no
        // longer wanted must be unregistered. All four settings change before the loop turns once.
        prefs.setStartMode(c.mode);
        prefs.setStartShortcut(c.hasStart ? std::optional(start) : std::nullopt);
        prefs.setReviewShortcut(c.hasReview ? std::optional(reviewKey) : std::nullopt);
        prefs.setRecording(c.recording);
        fake.runUntilIdle();
        QList<quint32> codes;
        for (const auto& r : fake.fakeHotKeys.registered)
            codes << r.keyCode;
        // Both lists are sorted because the order of registration doesn't matter here.
        std::sort(codes.begin(), codes.end());
        QList<quint32> want = c.keys;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(codes, want);
        // Compares the delegate's own count with the platform's list, which would differ if a
        // dropped hot key stayed registered.
        EXPECT_EQ(delegate->hotKeyCount(), size_t(want.size()));
    }
    // Recording off again: the shortcuts come back without a restart.
    prefs.setRecording(false);
    fake.runUntilIdle();
    // The last row left the mode at both and both shortcuts set, so only the recording flag was
    // holding them back.
    EXPECT_EQ(delegate->hotKeyCount(), 2u);
}

TEST_F(DelegateTest, HotKeyHandlers) {
    d.set("onboardingDone", true);
    launch();
    fake.runUntilIdle();
    ASSERT_EQ(fake.fakeHotKeys.registered.size(), 2);
    const Shortcut start = Prefs::defaultStartShortcut, reviewKey = Prefs::defaultReviewShortcut;
    // The press must be matched by key code and modifiers together, so a hot key registered with
    // the wrong modifiers fails here.
    auto press = [&](const Shortcut& s) {
        EXPECT_TRUE(fake.fakeHotKeys.press(s.keyCode, s.carbonModifiers()));
    };
    press(start);
    fake.runUntilIdle();
    EXPECT_EQ(session->starts, 1);
    // The same key again: with the session now active, the start shortcut ends it.
    press(start);
    fake.runUntilIdle();
    EXPECT_EQ(session->ends, 1);
    // The session has ended by now, so this also shows that a review needs no active session.
    press(reviewKey);
    fake.runUntilIdle();
    EXPECT_EQ(session->reviews, 1);
    EXPECT_TRUE(session->expanded);
    // Already expanded: shown again without preparing a review.
    press(reviewKey);
    fake.runUntilIdle();
    EXPECT_EQ(session->reviews, 1);
    // Two presses give two calls to show the panel but only one prepared review.
    EXPECT_EQ(session->shows, 2);
}

// Walks through the clicks and then most menu entries on one delegate. The steps build on each
// other: the counters and the popover's state carry over from one to the next.
TEST_F(DelegateTest, ClickRoutingAndMenuActions) {
    d.set("onboardingDone", true);
    launch();
    fake.runUntilIdle();
    using Click = platform::StatusItem::Click;
    // Left click toggles the popover and its highlight.
    fake.fakeStatusItem.click(Click::left);
    EXPECT_TRUE(popover->shown);
    EXPECT_TRUE(fake.fakeStatusItem.highlighted);
    fake.fakeStatusItem.click(Click::left);
    EXPECT_FALSE(popover->shown);
    EXPECT_FALSE(fake.fakeStatusItem.highlighted);
    // Control-click with the popover open closes it and shows the menu.
    fake.fakeStatusItem.click(Click::left);
    // The second argument is the control key, which makes a left click open the menu.
    fake.fakeStatusItem.click(Click::left, true);
    EXPECT_FALSE(popover->shown);
    EXPECT_EQ(fake.fakeStatusItem.menusShown, 1);
    // The menu is built afresh from the state at that moment.
    session->comments = 2;
    // The count was set without calling commentsHandler, so the title can show 2 only if the menu
    // asks the session at the moment of the click.
    fake.fakeStatusItem.click(Click::right);
    EXPECT_EQ(fake.fakeStatusItem.menu[1].title, "Review & send 2…");
    ASSERT_TRUE(fake.fakeStatusItem.choose("Clear comments"));
    EXPECT_EQ(session->clears, 1) << "the menu's clear is immediate";

    fake.fakeStatusItem.click(Click::right);
    // The title still says 2, because the fake's clearComments() only counts the call.
    ASSERT_TRUE(fake.fakeStatusItem.choose("Review & send 2…"));
    EXPECT_EQ(session->reviews, 1);
    EXPECT_TRUE(session->expanded) << "the review opens even without a session";

    fake.fakeStatusItem.click(Click::right);
    ASSERT_TRUE(fake.fakeStatusItem.choose("Settings…"));
    EXPECT_FALSE(popover->shown) << "opened on a later turn";
    // The menu choice schedules the popover, so the loop has to turn before it shows.
    fake.runUntilIdle();
    EXPECT_TRUE(popover->shown);
    EXPECT_TRUE(fake.fakeStatusItem.highlighted);
    // Closed from the popover's side, not by a click, so the highlight can go only through
    // onClose.
    popover->close();
    EXPECT_FALSE(fake.fakeStatusItem.highlighted) << "closing removes the highlight";

    fake.fakeStatusItem.click(Click::right);
    ASSERT_TRUE(fake.fakeStatusItem.choose("Show Welcome…"));
    ASSERT_EQ(onboarding->calls.size(), 1);
    // The menu asks for step 0 outright, while a launch passes no step at all.
    EXPECT_EQ(onboarding->calls[0].step, 0);
    EXPECT_FALSE(onboarding->calls[0].migrated);

    fake.fakeStatusItem.click(Click::right);
    ASSERT_TRUE(fake.fakeStatusItem.choose("Check for Updates…"));
    EXPECT_EQ(fake.fakeUpdater.checks, 1);

    fake.fakeStatusItem.click(Click::right);
    ASSERT_TRUE(fake.fakeStatusItem.choose("Start session"));
    EXPECT_EQ(session->starts, 1);

    TempHome home;
    // The home folder is moved to a temporary one before the entry is chosen, so the test creates
    // its folder there and not in the real home.
    fake.fakeEnv.setHome(home.path());
    fake.fakeStatusItem.click(Click::right);
    ASSERT_TRUE(fake.fakeStatusItem.choose("Open feedback folder"));
    EXPECT_TRUE(QFileInfo(home.file(".snagwise")).isDir()) << "the root, created when missing";
    // value(0) gives an empty string when nothing was opened, so a failure shows as a mismatch and
    // not as a bad index.
    EXPECT_EQ(fake.fakeWorkspace.openedPaths.value(0), home.file(".snagwise"));
}

TEST_F(DelegateTest, MenuFollowsStartModeCountAndPermissions) {
    d.set("onboardingDone", true);
    launch();
    fake.runUntilIdle();
    Prefs& prefs = Prefs::shared();
    prefs.setTapKey(TapKey::command);
    // In the hints the modifiers control, option and command appear as Ctrl, Alt and Super.
    const Shortcut f{3, Shortcut::control | Shortcut::option | Shortcut::command, "F"};
    struct Case {
        StartMode mode;
        std::optional<Shortcut> start;
        QString hint;
    };
    // The hint joins the ways to start that are usable: "or" appears only with both, mode both
    // without a shortcut leaves the double tap alone, and mode shortcut without a shortcut leaves
    // an empty hint.
    for (const Case& c :
         {Case{StartMode::doubleTap, f, "Super twice"}, Case{StartMode::shortcut, f, "Ctrl+Alt+Super+F"},
          Case{StartMode::shortcut, std::nullopt, ""},
          Case{StartMode::both, f, "Super twice or Ctrl+Alt+Super+F"},
          Case{StartMode::both, std::nullopt, "Super twice"}}) {
        prefs.setStartMode(c.mode);
        prefs.setStartShortcut(c.start);
        // Asked for without turning the loop: the menu reads the settings directly and waits for
        // no subscription.
        const auto items = delegate->menuItems();
        EXPECT_EQ(items[0].entry.title, "Start session");
        EXPECT_EQ(items[0].entry.detail, c.hint) << int(c.mode);
    }

    prefs.setReviewShortcut(std::nullopt);
    // All eight combinations of count and permissions. The two permission entries appear only
    // while their permission is missing.
    for (int comments : {0, 3}) {
        for (bool trusted : {true, false}) {
            for (bool capture : {true, false}) {
                session->comments = comments;
                fake.fakeAccessibility.trusted = trusted;
                fake.fakeScreenCapture.granted = capture;
                const auto items = delegate->menuItems();
                QStringList titles;
                for (const auto& i : items)
                    titles << (i.entry.separator ? QStringLiteral("---") : i.entry.title);
                // The list begins at the second entry, since the first is the session entry tested
                // above. With 3 comments and both permissions missing it holds six titles, from
                // "Review & send 3…" to "Settings…"; what follows is not compared.
                QStringList expected{comments ? "Review & send 3…" : "Review & send…", "Clear comments",
                                     "---"};
                if (!trusted)
                    expected << "Allow Accessibility…";
                if (!capture)
                    expected << "Allow Screen Recording…";
                expected << "Settings…";
                EXPECT_EQ(titles.mid(1, expected.size()), expected) << comments << trusted << capture;
                // Index 2 is "Clear comments", which stays in the menu but is disabled when there
                // is nothing to clear.
                EXPECT_EQ(items[2].entry.enabled, comments > 0);
                EXPECT_TRUE(items[1].entry.detail.isEmpty()) << "no review shortcut, no detail";
            }
        }
    }
    fake.fakeAccessibility.trusted = true;
}

// Qt closes every window as the application quits; the welcome window must not take that
// close for the user's finishing it, on either road to Quit.
TEST_F(DelegateTest, QuittingWhileTheWelcomeIsOpenKeepsItsStepForTheNextLaunch) {
    useRealOnboarding = true;
    for (const char* road : {"tray menu", "popover"}) {
        SCOPED_TRACE(road);
        d.clear();
        Prefs::resetShared();
        launch();
        fake.runUntilIdle();
        ASSERT_NE(realOnboarding, nullptr);
        ASSERT_TRUE(realOnboarding->window() && realOnboarding->window()->isVisible());
        // A step other than the first, so that a kept step can be told from a welcome that starts
        // over.
        realOnboarding->model()->setStep(2);
        // Becomes null if the quit deletes the window, so the check after the loop can't touch
        // freed memory.
        QPointer<QWidget> window(realOnboarding->window());

        bool quitAsked = false;
        // Runs once exec() is turning the loop; a quit asked for before that would have no effect.
        QTimer::singleShot(0, [&] {
            if (std::string(road) == "tray menu") {
                fake.fakeStatusItem.click(platform::StatusItem::Click::right);
                quitAsked = fake.fakeStatusItem.choose(QStringLiteral("Quit Snagwise"));
            } else {
                delegate->popover().onAction(StatusAction::quit);
                quitAsked = true;
            }
        });
        // Ends the loop with code 1, so a quit that fails gives a failed assertion and not a
        // hanging test.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(1); }); // a quit that never came
        ASSERT_EQ(QCoreApplication::exec(), 0);
        // Confirms that the loop ended by this road, and that the menu entry was really found.
        ASSERT_TRUE(quitAsked);
        EXPECT_TRUE(!window || !window->isVisible()) << "the quit closes the window";
        EXPECT_EQ(d.intValue("onboardingStep"), 2) << "the step shown is kept";
        EXPECT_FALSE(Prefs::shared().onboardingDone());

        // The next launch opens the welcome at that step.
        delegate.reset();
        realOnboarding = nullptr;
        // Only the shared Prefs object is dropped; the store is kept, so the step found after the
        // launch must have been saved in it.
        Prefs::resetShared();
        launch();
        ASSERT_NE(realOnboarding, nullptr);
        ASSERT_NE(realOnboarding->model(), nullptr);
        EXPECT_EQ(realOnboarding->model()->step(), 2);
        delegate.reset();
        fake.runUntilIdle();
        // exec() has returned by now, and deleteLater() needs an event loop to act, so the pending
        // deletions are carried out here before the next round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A first launch that ends on the welcome's first step without a quit (a logout, a kill)
// still shows the welcome at the next launch.
TEST_F(DelegateTest, AFirstLaunchEndedOnTheFirstStepShowsTheWelcomeAgain) {
    useRealOnboarding = true;
    launch();
    // No turn of the loop is given after the launch: the window and its model must exist, and the
    // step be stored, as soon as it returns.
    ASSERT_NE(realOnboarding, nullptr);
    ASSERT_NE(realOnboarding->model(), nullptr);
    EXPECT_EQ(d.intValue("onboardingStep"), 0) << "the start step is stored as the window opens";
    // The process dies here: nothing closes the window. The next launch:
    Prefs::resetShared();
    // Cleared so that the assertion after the second launch proves a new window was made.
    realOnboarding = nullptr;
    // A killed process runs no destructors, so the old delegate is kept alive during the second
    // launch. Left in place, it would be destroyed by the assignment in make(), and whatever its
    // teardown does could blur the result.
    auto previous = std::move(delegate);
    launch();
    ASSERT_NE(realOnboarding, nullptr);
    EXPECT_NE(realOnboarding->model(), nullptr) << "the launch took the user for an existing one";
    delegate.reset();
    previous.reset();
    fake.runUntilIdle();
}
