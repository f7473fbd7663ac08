/*
 * Runs a real AppDelegate on fake platform services and checks when its status popover opens,
 * which page it shows and what closes it. The fixture launches the delegate through injected
 * parts: a stub session, the real popover built on that session's store, and stubs for onboarding,
 * hub, telemetry and quit. Clicks enter through the fake tray, key and mouse events go straight to
 * the popover's window, and session changes arrive through the handler the stub stores. Opening
 * from a menu item finishes on a later turn, so the tests drain the fake's queue before they look.
 */
#include "app/AppDelegate.h"
#include "core/Model.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "popover/PopoverView.h"
#include "popover/StatusPopover.h"
#include "session/ReviewableWindows.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

// The delegate with the real status popover: the tray's clicks, the menu's items and the
// session's start open and close it, and the tray glyph is highlighted exactly while it
// is open.

namespace {

// start() and end() set the flag before they call the handler, so a listener that asks active()
// from inside the call already gets the new state. The handler runs synchronously and may still be
// unset, hence the check.
struct Session : SessionHost {
    FeedbackStore store;
    bool active_ = false;
    std::function<void()> activeHandler;
    bool active() const override { return active_; }
    void start() override {
        active_ = true;
        if (activeHandler)
            activeHandler();
    }
    void end() override {
        active_ = false;
        if (activeHandler)
            activeHandler();
    }
    void prepareReview() override {}
    void showPanel(bool) override {}
    bool panelExpanded() const override { return false; }
    bool startTap() override { return true; }
    int commentCount() const override { return 0; }
    void clearComments() override {}
    void onActiveChanged(std::function<void()> h) override { activeHandler = std::move(h); }
    void onCommentsChanged(std::function<void()>) override {}
};

struct NoOnboarding : OnboardingHost {
    void show(std::optional<int>, bool) override {}
};

class PopoverDelegate : public ::testing::Test {
protected:
    TempHome home;
    // Declared before the scope and the delegate because members are destroyed in reverse order:
    // the fake has to outlive what is installed on it.
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefsScope;
    // Borrowed: the factory in SetUp hands the owning pointer on and keeps this one, so it is null
    // until the delegate has asked for its session.
    Session* session = nullptr;
    int quits = 0;
    std::unique_ptr<AppDelegate> delegate;
    platform::FakeStatusItem& tray = fake.fakeStatusItem;

    void SetUp() override {
        fake.fakeEnv.setHome(home.path());
        Prefs::shared().setOnboardingDone(true);
        tray.rect = QRect(1000, 0, 24, 24);
        AppDelegate::Parts parts;
        parts.makeSession = [this] {
            auto s = std::make_unique<Session>();
            session = s.get();
            return s;
        };
        // Dereferences session, so it works only once makeSession has run; the store it passes
        // lives inside that session.
        parts.makePopover = [this] { return AppDelegate::makeStatusPopover(session->store); };
        parts.makeOnboarding = [] { return std::make_unique<NoOnboarding>(); };
        parts.startHub = [] {};
        parts.startTelemetry = [] {};
        parts.flushTelemetry = [] {};
        parts.quit = [this] { ++quits; };
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->applicationDidFinishLaunching();
        fake.runUntilIdle();
    }

    // The delegate goes first, while the fake platform is still installed, then the work it left
    // queued. Deferred deletes are sent explicitly because no event loop runs here that would
    // carry out a deleteLater().
    void TearDown() override {
        delegate.reset();
        fake.runUntilIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The cast is unchecked and rests on makePopover in SetUp supplying a StatusPopover; another
    // popover type there would break it.
    StatusPopover& popover() { return static_cast<StatusPopover&>(delegate->popover()); }
    QWidget* window() { return popover().window(); }
    // Takes the window's number before locking, so the lock is held just for the look into the id
    // set. A number of 0 counts as not kept.
    bool kept() {
        const quint32 number = ReviewableWindows::number(window());
        std::lock_guard hold(ReviewableWindows::lock());
        return number > 0 && ReviewableWindows::ids().contains(number);
    }
    void leftClick() {
        tray.click(platform::StatusItem::Click::left);
        fake.runUntilIdle();
    }
    // Delivers the press to the popover's window even when the point lies outside it, as Qt does
    // for an open popup, which grabs the mouse. The local position may therefore be negative or
    // beyond the window's size.
    void pressAt(QPoint global) {
        QWidget* w = window();
        const QPointF local = w->mapFromGlobal(QPointF(global));
        QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QCoreApplication::processEvents();
    }
    // Asks for all signs of a closed popover together, since its own state, the window, the glyph
    // and the kept window number could each lag behind. The text tells which way of closing
    // failed.
    void expectClosed(const char* how) {
        EXPECT_FALSE(popover().isShown()) << how;
        EXPECT_FALSE(window()->isVisible()) << how;
        EXPECT_FALSE(tray.highlighted) << how << ": the glyph goes back to normal";
        EXPECT_FALSE(kept()) << how << ": pictures no longer keep the window";
    }
};

} // namespace

TEST_F(PopoverDelegate, LeftClickOpensHomeUnderTheTrayIconAndASecondClickClosesIt) {
    // Leaves the model on another page first, so that finding home after the click proves the
    // click chose it.
    popover().model().setPage(PopoverPage::general);
    leftClick();
    ASSERT_TRUE(popover().isShown());
    EXPECT_TRUE(tray.highlighted);
    EXPECT_EQ(popover().model().page(), PopoverPage::home);
    EXPECT_EQ(fake.fakeWorkspace.selfActivations, 1);
    EXPECT_TRUE(kept()) << "pictures of a session keep the open popover";
    EXPECT_EQ(window()->windowFlags() & Qt::WindowType_Mask, Qt::Popup);
    EXPECT_EQ(window()->width(), PopoverView::width);
    const QRect frame = window()->geometry();
    // QRect's bottom() is the last row inside: a 24 high icon at y 0 gives 23, so the popover
    // starts at 24 plus the gap. Its centre must be x 1011, from (1000 + 1023) / 2 in whole
    // numbers.
    EXPECT_EQ(frame.top(), tray.rect.bottom() + 1 + StatusPopover::gap);
    EXPECT_EQ(frame.center().x(), tray.rect.center().x()) << "centred under the icon";

    leftClick();
    expectClosed("second click");

    leftClick();
    EXPECT_TRUE(popover().isShown()) << "and a third opens it again";
}

TEST_F(PopoverDelegate, EscapeOrAPressOutsideCloses) {
    leftClick();
    ASSERT_TRUE(popover().isShown());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window(), &escape);
    expectClosed("Escape");

    leftClick();
    ASSERT_TRUE(popover().isShown());
    pressAt(QPoint(200, 600));
    expectClosed("press outside");

    // A press on the tray icon itself closes the popover first; the icon's click that
    // follows is that same press and must not open it again.
    leftClick();
    ASSERT_TRUE(popover().isShown());
    pressAt(tray.rect.center());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(tray.highlighted);
    leftClick();
    expectClosed("the icon's click of that press");
    // Just one click is swallowed after a press on the icon; this one is a new click and opens as
    // usual.
    leftClick();
    EXPECT_TRUE(popover().isShown());
}

TEST_F(PopoverDelegate, MenuItemsOpenTheirPages) {
    // Set before the right click because the menu lists this item only while the permission is
    // missing.
    fake.fakeScreenCapture.granted = false;
    tray.click(platform::StatusItem::Click::right);
    ASSERT_TRUE(tray.choose(QStringLiteral("Allow Screen Recording…")));
    EXPECT_FALSE(popover().isShown()) << "the menu's action opens it on a later turn";
    fake.runUntilIdle();
    ASSERT_TRUE(popover().isShown());
    EXPECT_TRUE(tray.highlighted);
    EXPECT_EQ(popover().model().page(), PopoverPage::permissions);

    popover().close();
    expectClosed("closed by its owner");

    // Accessibility counts as missing while the desktop's switch is off.
    fake.fakeAccessibility.desktopOn = false;
    tray.click(platform::StatusItem::Click::right);
    ASSERT_TRUE(tray.choose(QStringLiteral("Allow Accessibility…")));
    fake.runUntilIdle();
    EXPECT_EQ(popover().model().page(), PopoverPage::permissions);
    EXPECT_FALSE(popover().model().accessibility());

    // Settings… while open switches the page in place, without a slide.
    tray.click(platform::StatusItem::Click::right);
    // Checked without draining the queue: the right click itself has to close the popover, not a
    // later turn.
    EXPECT_FALSE(popover().isShown()) << "a right click closes the popover for the menu";
    expectClosed("right click");
    leftClick();
    popover().model().go(PopoverPage::shortcuts, true);
    fake.runUntilIdle();
    // Noted before show() so that placing the window anew would be noticed.
    const QPoint at = window()->pos();
    popover().show(PopoverPage::permissions);
    EXPECT_EQ(popover().model().page(), PopoverPage::permissions);
    EXPECT_EQ(popover().model().motion(), PopoverModel::Motion::none);
    EXPECT_TRUE(popover().model().forward());
    EXPECT_EQ(window()->pos(), at);
    tray.click(platform::StatusItem::Click::right);
    ASSERT_TRUE(tray.choose(QStringLiteral("Settings…")));
    fake.runUntilIdle();
    EXPECT_TRUE(popover().isShown());
    // The popover was last on the permissions page, so Settings… has to choose home rather than
    // reopen where it was.
    EXPECT_EQ(popover().model().page(), PopoverPage::home);
    EXPECT_TRUE(tray.highlighted);
}

TEST_F(PopoverDelegate, StartingASessionClosesIt) {
    leftClick();
    ASSERT_TRUE(popover().isShown());
    session->start();
    fake.runUntilIdle();
    expectClosed("session start");
    EXPECT_TRUE(popover().model().sessionActive());
    session->end();
    fake.runUntilIdle();
    EXPECT_FALSE(popover().model().sessionActive()) << "the flag follows while the popover is closed";
}

TEST_F(PopoverDelegate, ActionsThatLeaveThePopoverCloseIt) {
    leftClick();
    // The action is called on the model directly and the result is checked at once, so the closing
    // must be synchronous. A left click toggles, so the next one opens only because this action
    // has closed the popover.
    popover().model().onAction(StatusAction::checkForUpdates);
    expectClosed("Check for updates");
    EXPECT_EQ(fake.fakeUpdater.checks, 1);

    leftClick();
    popover().model().onAction(StatusAction::quit);
    // Counted by the injected quit part, which keeps the test process running.
    EXPECT_EQ(quits, 1);

    leftClick();
    popover().model().onAction(StatusAction::showWelcome);
    expectClosed("Show welcome");

    leftClick();
    popover().model().onAction(StatusAction::review);
    expectClosed("Review & send");
}
