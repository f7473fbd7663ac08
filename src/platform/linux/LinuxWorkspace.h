#pragma once
#include "platform/Workspace.h"

#include <QHash>
#include <chrono>
#include <functional>
#include <mutex>

namespace platform {

// What a program's top-level window says about the program: the application id its
// toolkit set (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE) and its WM_CLASS.
struct WindowIdentity {
    QString applicationID;
    QString wmInstance;
    QString wmClass;
};

// Opening things through GIO, which knows whether the desktop has a handler and whether
// it launched; other programs through /proc, their desktop entries and, once the display
// is attached, their windows.
class LinuxWorkspace : public Workspace {
public:
    bool openURL(const QUrl& url) override;
    bool openURL(const QUrl& url, bool activate) override;
    bool openPath(const QString& path) override;
    // Runs the script in $TERMINAL, else in x-terminal-emulator, as "<terminal> -e <path>".
    // A terminal that cannot be found, cannot be started or gives up within
    // terminalStartMs with a failure status is a failure; the reason goes to the log.
    bool runTerminalScript(const QString& path) override;
    bool handlesScheme(const QString& scheme) const override;
    std::optional<QString> appLocation(const QString& bundleID) const override;
    QList<RunningApp> runningApps(const QString& bundleID) const override;
    // The name is the desktop entry's localized Name (found from the window's application
    // id or WM_CLASS, or from the desktop file the launcher recorded for this very
    // process), else the WM_CLASS class, else the executable's file name.
    std::optional<RunningApp> appOfProcess(qint64 pid) const override;
    bool terminate(qint64 pid) override;
    bool forceTerminate(qint64 pid) override;
    bool activate(qint64 pid) override;
    void activateSelf() override;
    bool reduceMotion() const override;

    // Bringing another program's window to the front is the window system's; the desktop
    // backend sets this once it is there.
    void setActivator(std::function<bool(qint64)> activator) { activator_ = std::move(activator); }
    // The top-level window a process owns on the display, if any; set by the desktop
    // backend. Without it no process counts as owning a window.
    void setWindowLookup(std::function<std::optional<WindowIdentity>(qint64)> lookup);
    // Whether the desktop's settings manager has animations on; none when no manager runs
    // (then GNOME's own setting is asked). Set by the desktop backend.
    void setAnimationSetting(std::function<std::optional<bool>()> enabled);

    // How long a started terminal may take to fail before its start counts as a success.
    static constexpr int terminalStartMs = 1000;

    // The desktop id (file name without ".desktop") for a window: its application id,
    // else a desktop file named after its WM_CLASS instance or class, else the entry whose
    // StartupWMClass names the class. Exposed for the tests.
    static std::optional<QString> desktopIDForWindow(const WindowIdentity& window);
    // The localized Name of an installed desktop entry.
    static std::optional<QString> desktopEntryName(const QString& desktopID);

private:
    RunningApp describe(qint64 pid) const;

    std::function<bool(qint64)> activator_;
    std::function<std::optional<WindowIdentity>(qint64)> windowLookup_;
    std::function<std::optional<bool>()> animationSetting_;

    // A screenshot names the program of every window on screen; the answers are kept for a
    // few seconds, for the process that had the id when they were made.
    struct Cached {
        QByteArray startTime;
        std::chrono::steady_clock::time_point made;
        RunningApp app;
    };
    mutable std::mutex cacheLock_;
    mutable QHash<qint64, Cached> cache_;
};

} // namespace platform
