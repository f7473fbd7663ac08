#pragma once
#include "platform/CodeIdentity.h"
#include "platform/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Log.h"
#include "platform/LoginItem.h"
#include "platform/Updater.h"

namespace platform {

// syslog(3) and standard error, one line each.
class SyslogLog : public Log {
public:
    SyslogLog();
    using Log::write;
    void write(const QString& message, LogLevel level) override;
    // The syslog(3) priority of a level.
    static int priority(LogLevel level);
};

class ProcessEnvironment : public Environment {
public:
    std::optional<QString> value(const QString& name) const override;
    QString home() const override;
    QString executablePath() const override;
    QString appVersion() const override;
    QString appBuild() const override;
    qint64 pid() const override;
};

// The XDG autostart entry ~/.config/autostart/snagwise.desktop.
class AutostartLoginItem : public LoginItem {
public:
    explicit AutostartLoginItem(QString executable);
    static QString entryPath();
    // The Exec value that starts `executable`: quoted and escaped as desktop entries want.
    static QString execLine(const QString& executable);
    Status status() const override;
    void registerApp() override;
    void unregisterApp() override;

private:
    QString executable_;
};

// No update feed is configured for this build: a check says so on screen, in a small
// dialog, and in the log.
class NoFeedUpdater : public Updater {
public:
    explicit NoFeedUpdater(Dialogs& dialogs) : dialogs_(dialogs) {}
    void checkForUpdates() override;

    static QString title() { return QStringLiteral("Check for Updates"); }
    static QString text() {
        return QStringLiteral(
            "This build of Snagwise has no update feed, so it can't look for updates. Updates "
            "come with the package or build you installed it from.");
    }

private:
    Dialogs& dialogs_;
};

// Linux binaries carry no maker's signature.
class UnsignedIdentity : public CodeIdentity {
public:
    bool signedByMaker() const override { return false; }
};

} // namespace platform
