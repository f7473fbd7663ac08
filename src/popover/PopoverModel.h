#pragma once
#include "popover/PopoverHost.h"

#include <QObject>
#include <functional>

// The state every page of the popover reads: the page shown and the direction of the last
// change, whether a session runs, the two permissions, and the callback through which the
// pages reach the rest of the application. Main thread only.
class PopoverModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool forward READ forward WRITE setForward NOTIFY forwardChanged)
    Q_PROPERTY(bool sessionActive READ sessionActive WRITE setSessionActive NOTIFY sessionActiveChanged)
    Q_PROPERTY(bool accessibility READ accessibility WRITE setAccessibility NOTIFY accessibilityChanged)
    Q_PROPERTY(
        bool screenRecording READ screenRecording WRITE setScreenRecording NOTIFY screenRecordingChanged)

public:
    // How the last page change moves: a spring, or not at all (reduce motion, or a page
    // set directly when the popover opens).
    enum class Motion { none, spring };

    // Reads both permissions from the current platform.
    explicit PopoverModel(QObject* parent = nullptr);

    PopoverPage page() const { return page_; }
    // Sets the page at once, without motion.
    void setPage(PopoverPage page);
    bool forward() const { return forward_; }
    void setForward(bool forward);
    bool sessionActive() const { return sessionActive_; }
    void setSessionActive(bool active);
    bool accessibility() const { return accessibility_; }
    void setAccessibility(bool granted);
    bool screenRecording() const { return screenRecording_; }
    void setScreenRecording(bool granted);
    Motion motion() const { return motion_; }

    // While true, refreshing leaves the two permission flags alone (pictures of the pages
    // are made with chosen flags).
    bool frozen = false;

    // What the pages' buttons ask of the rest of the application.
    std::function<void(StatusAction)> onAction = [](StatusAction) {};

    // 0, 1 or 2: the permissions missing.
    int permissionsNeeded() const;
    // Reads both permissions again (without asking for them) and publishes only a change.
    void refreshPermissions();
    // Changes the page: the direction at once, the page on the next turn of the event loop
    // with a spring, or without motion when the system asks to reduce motion.
    void go(PopoverPage page, bool forward);

    // The spring of a page change: how far along it is `seconds` after the start (0 to a
    // little past 1 and back), and when it has come to rest.
    static double spring(double seconds);
    static constexpr double springResponse = 0.32;
    static constexpr double springDamping = 0.92;
    static constexpr double springSettle = 0.6;

    // Creates the feedback root when it is missing and opens it in the file manager.
    static void openFolder();
    // Asks for Accessibility: switches the desktop's accessibility on where it can, and
    // otherwise says in one line what to start.
    static void allowAccessibility();
    // Asks for Screen Recording.
    static void allowScreenRecording();
    // The two permissions as the platform reports them now.
    static bool accessibilityGranted();
    static bool screenRecordingGranted();

Q_SIGNALS:
    void pageChanged();
    void forwardChanged();
    void sessionActiveChanged();
    void accessibilityChanged();
    void screenRecordingChanged();

private:
    PopoverPage page_ = PopoverPage::home;
    bool forward_ = true;
    bool sessionActive_ = false;
    bool accessibility_ = false;
    bool screenRecording_ = false;
    Motion motion_ = Motion::none;
};
