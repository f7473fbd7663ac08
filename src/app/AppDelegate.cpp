/*
 * Builds the tray application's session and onboarding objects, wires them to the tray at launch,
 * and afterwards turns clicks, menu picks and shortcuts into calls on them. Menu rows and popover
 * actions both end in perform, while shortcuts call the session helpers directly. Changes in the
 * session or the preferences are posted to the scheduler, and the handler reads the current state
 * when it runs, not when the change happened. Callbacks that can outlive the delegate hold a
 * QPointer and do nothing once it is gone.
 */
#include "app/AppDelegate.h"

#include "core/Icon.h"
#include "core/Migration.h"
#include "core/Settings.h"
#include "platform/Accessibility.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/ScreenCapture.h"
#include "platform/StatusItem.h"
#include "platform/Updater.h"
#include "popover/StatusPopover.h"
#include "session/HotKey.h"
#include "session/ReviewableWindows.h"

namespace {
const QString askedAccessibilityKey = QStringLiteral("askedAccessibility");
const QString onboardingStepKey = QStringLiteral("onboardingStep");
} // namespace

// The factories are called from parts_, after the argument has been moved into it. Both must be
// set, since calling an empty std::function throws. The popover's factory waits until popover() is
// first called.
AppDelegate::AppDelegate(Parts parts) : parts_(std::move(parts)) {
    session_ = parts_.makeSession();
    onboarding_ = parts_.makeOnboarding();
}

// The QObject base would drop these connections too, but only after this class's members are
// destroyed. Cutting them here keeps a preference change from arriving in between.
AppDelegate::~AppDelegate() {
    for (auto& c : bag_)
        QObject::disconnect(c);
    if (trustTimer_)
        sys::scheduler().cancel(trustTimer_);
}

QString AppDelegate::statusTitle(int comments) {
    return comments > 0 ? QStringLiteral(" %1").arg(comments) : QString();
}

std::unique_ptr<PopoverHost> AppDelegate::makeStatusPopover(FeedbackStore& store) {
    StatusPopover::Keeping keeping;
    keeping.keep = [](QWidget* window) { ReviewableWindows::add(window); };
    keeping.release = [](QWidget* window) {
        // A number of 0 means there is no entry to remove. The lock is held just for the change to
        // the shared set of ids.
        if (const quint32 number = ReviewableWindows::number(window); number > 0) {
            std::lock_guard hold(ReviewableWindows::lock());
            ReviewableWindows::ids().remove(number);
        }
    };
    return std::make_unique<StatusPopover>(store, std::move(keeping));
}

// Calling this creates the popover, so code that only wants to know whether one is open tests
// popover_ first.
PopoverHost& AppDelegate::popover() {
    if (!popover_) {
        popover_ = parts_.makePopover();
        QPointer<AppDelegate> self(this);
        popover_->onAction = [self](StatusAction action) {
            if (self)
                self->perform(action);
        };
        // Undoes the highlight set by showPopover, whichever way the popover was closed.
        popover_->onClose = [self] {
            if (self && Platform::current().statusItem)
                Platform::current().statusItem->setHighlighted(false);
        };
    }
    return *popover_;
}

void AppDelegate::toggleSession() {
    if (session_->active())
        session_->end();
    else
        session_->start();
}

// Preparation is skipped when the panel is already expanded, so a repeated request only shows it
// again.
void AppDelegate::review() {
    if (!session_->panelExpanded())
        session_->prepareReview();
    session_->showPanel(true);
}

// Call this once: nothing guards against a second run, which would connect the preferences again
// and could start a second trust timer whose predecessor's id is lost.
void AppDelegate::applicationDidFinishLaunching() {
    Platform& p = Platform::current();
    auto& scheduler = sys::scheduler();
    auto& defaults = sys::defaults().standard();
    Prefs& prefs = Prefs::shared();
    QPointer<AppDelegate> self(this);

    // 1. Every Accessibility request of the process waits at most this long.
    p.accessibility->setGlobalTimeout(0.25);

    // 2. Always become the channel socket's listener.
    parts_.startHub();

    // 3. The tray item.
    if (p.statusItem) {
        // One menu for every tray: read afresh each time it is about to open, whether the
        // tray opens it on a right click, a host shows it from the exported menu, or a
        // control-click asks for it.
        p.statusItem->setMenu(
            [self]() -> QList<platform::MenuEntry> {
                if (!self)
                    return {};
                if (self->popover_ && self->popover_->isShown())
                    self->popover_->close();
                // The rows are kept because the tray reports a pick only by its index. If the
                // session changes while the menu is open, the index still leads to the action the
                // user saw.
                self->shownMenu_ = self->menuItems();
                QList<platform::MenuEntry> entries;
                for (const StatusMenuItem& i : std::as_const(self->shownMenu_))
                    entries << i.entry;
                return entries;
            },
            [self](int index) {
                // The index comes from outside, so anything beyond the kept rows is ignored.
                if (self && index >= 0 && index < self->shownMenu_.size())
                    self->perform(self->shownMenu_[index].action);
            });
        p.statusItem->create(AppIcon::menuBar());
        p.statusItem->onClick([self](platform::StatusItem::Click click, bool control) {
            if (self)
                self->statusItemClicked(click, control);
        });
        // showPopover does nothing until this is set.
        statusItemCreated_ = true;
    }

    // 4. Subscriptions, each delivered on a later turn of the event loop, the first
    // delivery included.
    auto deliverTitle = [self] {
        // The count is read at delivery, so after a burst of changes every posted call sets the
        // latest title.
        if (self && Platform::current().statusItem)
            Platform::current().statusItem->setTitle(statusTitle(self->session_->commentCount()));
    };
    session_->onCommentsChanged([deliverTitle] { sys::scheduler().post(deliverTitle); });
    scheduler.post(deliverTitle);

    auto deliverActive = [self] {
        if (!self)
            return;
        // The first delivery, posted at launch, creates the popover even if nobody has clicked the
        // tray, so it knows the session's state from the start.
        PopoverHost& popover = self->popover();
        const bool active = self->session_->active();
        popover.setSessionActive(active);
        if (active && popover.isShown())
            popover.close();
    };
    session_->onActiveChanged([deliverActive] { sys::scheduler().post(deliverActive); });
    scheduler.post(deliverActive);

    auto deliverKeys = [self] {
        if (self)
            self->registerHotKeys();
    };
    // Several changes in one turn post several rebuilds. That is harmless, because registerHotKeys
    // starts from an empty list each time.
    auto postKeys = [deliverKeys] { sys::scheduler().post(deliverKeys); };
    bag_.push_back(connect(&prefs, &Prefs::startModeChanged, this, postKeys));
    bag_.push_back(connect(&prefs, &Prefs::startShortcutChanged, this, postKeys));
    bag_.push_back(connect(&prefs, &Prefs::reviewShortcutChanged, this, postKeys));
    bag_.push_back(connect(&prefs, &Prefs::recordingChanged, this, postKeys));
    scheduler.post(deliverKeys);

    // 5. Usage statistics.
    parts_.startTelemetry();

    // 6. The welcome flag, read and removed on every launch.
    const bool welcome = Migration::takeWelcome();

    // 7. The onboarding decision.
    auto requestCapture = [&p] {
        if (!p.screenCapture->preflight())
            p.screenCapture->request();
    };
    // Users who finished onboarding, or who were asked for Accessibility without ever storing an
    // onboarding step, only get the screen capture request. Everyone else sees the onboarding, and
    // a welcome flag rules out the second case.
    if (prefs.onboardingDone()) {
        requestCapture();
    } else if (!welcome && defaults.boolValue(askedAccessibilityKey) == true &&
               !defaults.contains(onboardingStepKey)) {
        requestCapture(); // an existing user from before onboarding existed
    } else {
        // Set before accessibilityStep runs, so a new user gets the onboarding without the system
        // prompt on top of it.
        defaults.set(askedAccessibilityKey, true);
        onboarding_->show(std::nullopt, welcome);
    }

    // 8. Accessibility.
    accessibilityStep();
}

// Starts the input tap at once if access is granted; otherwise it asks at most once per stored
// flag and then polls until access arrives.
void AppDelegate::accessibilityStep() {
    Platform& p = Platform::current();
    auto& defaults = sys::defaults().standard();
    if (p.accessibility->isTrusted()) {
        const bool started = session_->startTap();
        sys::logLine(QStringLiteral("input tap started: ") +
                         (started ? QStringLiteral("true") : QStringLiteral("false")),
                     started ? platform::LogLevel::notice : platform::LogLevel::warning);
        return;
    }
    // Launch has already set the flag wherever it shows onboarding, so this prompt is left for
    // users whose onboarding is done but whose flag isn't true.
    if (defaults.boolValue(askedAccessibilityKey) != true) {
        defaults.set(askedAccessibilityKey, true);
        p.accessibility->isTrustedPrompting();
    }
    QPointer<AppDelegate> self(this);
    // If access is granted five seconds in, the ticks at 2 and 4 seconds do nothing and the one at
    // 6 starts the tap.
    trustTimer_ = sys::scheduler().every(2.0, [self] {
        if (!self || !Platform::current().accessibility->isTrusted())
            return;
        self->session_->startTap(); // not logged: only the launch start is
        sys::scheduler().cancel(self->trustTimer_);
        // Zero means no timer, which is what the destructor and trustTimerRunning test.
        self->trustTimer_ = 0;
    });
}

void AppDelegate::registerHotKeys() {
    hotKeys_.clear(); // releasing a hot key unregisters it
    Prefs& prefs = Prefs::shared();
    // Returning after the clear leaves no shortcut registered while the user records one, so the
    // pressed keys don't trigger an action. The end of recording changes the preference again and
    // brings them back.
    if (prefs.recording())
        return;
    QPointer<AppDelegate> self(this);
    // In double-tap mode the start shortcut is left out even if one is stored. The review shortcut
    // doesn't depend on the mode, so with both stored that mode registers one hot key and the
    // others two.
    if (prefs.startMode() != StartMode::doubleTap && prefs.startShortcut()) {
        hotKeys_.push_back(std::make_unique<HotKey>(*prefs.startShortcut(), [self] {
            if (self)
                self->toggleSession();
        }));
    }
    if (prefs.reviewShortcut()) {
        hotKeys_.push_back(std::make_unique<HotKey>(*prefs.reviewShortcut(), [self] {
            if (self)
                self->review();
        }));
    }
}

void AppDelegate::applicationWillTerminate() {
    parts_.flushTelemetry();
}

void AppDelegate::showPopover(PopoverPage page) {
    auto* item = Platform::current().statusItem;
    if (!item || !statusItemCreated_)
        return;
    popover().show(page);
    item->setHighlighted(true);
}

void AppDelegate::statusItemClicked(platform::StatusItem::Click click, bool controlHeld) {
    auto* item = Platform::current().statusItem;
    if (click == platform::StatusItem::Click::right || controlHeld) {
        // Tests popover_ directly, so opening the menu doesn't create a popover just to close it.
        if (popover_ && popover_->isShown())
            popover_->close();
        item->openMenu(); // nothing more when the tray has opened it already
        return;
    }
    if (popover().isShown())
        popover().close();
    else
        showPopover(PopoverPage::home);
}

// Takes a fresh snapshot of session, preferences and permissions and leaves the choice of rows to
// statusMenu. Screen capture is only checked here, never requested.
QList<StatusMenuItem> AppDelegate::menuItems() const {
    Platform& p = Platform::current();
    Prefs& prefs = Prefs::shared();
    StatusMenuState state;
    state.sessionActive = session_->active();
    state.comments = session_->commentCount();
    state.startHint = prefs.startHint();
    if (prefs.reviewShortcut())
        state.reviewShortcut = prefs.reviewShortcut()->display();
    state.accessibilityTrusted = p.accessibility->granted();
    state.screenCaptureGranted = p.screenCapture->preflight();
    return statusMenu(state);
}

void AppDelegate::perform(StatusAction action) {
    QPointer<AppDelegate> self(this);
    switch (action) {
    case StatusAction::none:
        break;
    case StatusAction::toggleSession:
        toggleSession();
        break;
    case StatusAction::review:
        review();
        break;
    case StatusAction::clearComments:
        session_->clearComments();
        break;
    case StatusAction::openSettings:
    case StatusAction::openSettingsPermissions: {
        // On a later turn, after the menu's action has returned.
        const PopoverPage page =
            action == StatusAction::openSettings ? PopoverPage::home : PopoverPage::permissions;
        // The page is settled now, but the delegate may be gone by the time this runs, hence the
        // second check.
        sys::scheduler().post([self, page] {
            if (self)
                self->showPopover(page);
        });
        break;
    }
    case StatusAction::openFolder:
        openFeedbackFolder();
        break;
    case StatusAction::showWelcome:
        onboarding_->show(0, false);
        break;
    case StatusAction::checkForUpdates:
        Platform::current().updater->checkForUpdates();
        break;
    case StatusAction::quit:
        // Unlike the other parts, quit may be left empty, and the action then does nothing.
        if (parts_.quit)
            parts_.quit();
        break;
    }
}
