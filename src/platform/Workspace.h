#pragma once
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace platform {

// A running application as the desktop sees it.
struct RunningApp {
    qint64 pid = 0;
    QString bundleID; // desktop-file id on Linux (e.g. "org.gnome.Terminal"), may be empty
    QString name;     // localized display name
    QString executablePath;
    // The process owns a top-level window on the display: an application the user can
    // switch to, not a helper or a shell.
    bool hasWindow = false;
};

// Opening things, and other applications. Bundle identifiers are freedesktop
// desktop-file ids on Linux.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual bool openURL(const QUrl& url) = 0;
    // `activate` false asks to leave the opened application behind the current one
    // (a wake-up link); backends that cannot choose open it as openURL(url) does.
    virtual bool openURL(const QUrl& url, bool activate) { return openURL(url); }
    // Whether the desktop has an application for links of this scheme ("codex"); a
    // backend that cannot tell says yes and lets the open report.
    virtual bool handlesScheme(const QString& scheme) const { return true; }
    virtual bool openPath(const QString& path) = 0;          // a file or folder in its default app
    virtual bool runTerminalScript(const QString& path) = 0; // a ".command" script in a terminal
    virtual std::optional<QString> appLocation(const QString& bundleID) const = 0;
    virtual QList<RunningApp> runningApps(const QString& bundleID) const = 0;
    virtual std::optional<RunningApp> appOfProcess(qint64 pid) const = 0;
    virtual bool terminate(qint64 pid) = 0;
    virtual bool forceTerminate(qint64 pid) = 0;
    virtual bool activate(qint64 pid) = 0;
    virtual void activateSelf() = 0;
    virtual bool reduceMotion() const = 0;
};

} // namespace platform
