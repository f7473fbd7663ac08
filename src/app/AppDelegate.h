#pragma once
#include "app/Neighbours.h"
#include "app/StatusMenu.h"
#include "platform/StatusItem.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class HotKey;

// Owns the long-lived objects of the tray application and wires them together at
// launch: the channel hub, the tray item, the subscriptions, telemetry, the onboarding
// decision, the Accessibility step and the global shortcuts.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How the delegate reaches the parts of the program built elsewhere. Each defaults
    // to the real object; tests replace them.
    struct Parts {
        std::function<std::unique_ptr<SessionHost>()> makeSession;
        std::function<std::unique_ptr<PopoverHost>()> makePopover;
        std::function<std::unique_ptr<OnboardingHost>()> makeOnboarding;
        std::function<void()> startHub;
        std::function<void()> startTelemetry;
        std::function<void()> flushTelemetry;
        std::function<void()> quit;
    };

    explicit AppDelegate(Parts parts);

    // The status popover over the session's store, its window kept in pictures while open.
    static std::unique_ptr<PopoverHost> makeStatusPopover(FeedbackStore& store);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    SessionHost& session() { return *session_; }
    OnboardingHost& onboarding() { return *onboarding_; }
    PopoverHost& popover(); // created on first use
    bool hasPopover() const { return bool(popover_); }
    size_t hotKeyCount() const { return hotKeys_.size(); }
    bool trustTimerRunning() const { return trustTimer_ != 0; }

    // The tray title for a comment count: a space and the count, or nothing.
    static QString statusTitle(int comments);

    // A click on the tray item: a right click or control-click opens the menu (closing the
    // popover), a left click toggles the popover.
    void statusItemClicked(platform::StatusItem::Click click, bool controlHeld);
    // The menu as it would open now.
    QList<StatusMenuItem> menuItems() const;
    void perform(StatusAction action);

private:
    void registerHotKeys();
    void review();
    void toggleSession();
    void accessibilityStep();
    void showPopover(PopoverPage page);

    Parts parts_;
    std::unique_ptr<SessionHost> session_;
    std::unique_ptr<PopoverHost> popover_;
    std::unique_ptr<OnboardingHost> onboarding_;
    bool statusItemCreated_ = false;
    QList<StatusMenuItem> shownMenu_; // the rows the tray's menu holds now
    std::vector<std::unique_ptr<HotKey>> hotKeys_;
    std::vector<QMetaObject::Connection> bag_;
    quint64 trustTimer_ = 0;
};
