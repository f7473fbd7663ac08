#include "platform/linux/LinuxBasics.h"

#include "platform/BuildConfig.h"
#include "platform/Errors.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <syslog.h>
#include <unistd.h>

namespace platform {

SyslogLog::SyslogLog() {
    openlog("snagwise", LOG_PID, LOG_USER);
}

int SyslogLog::priority(LogLevel level) {
    switch (level) {
    case LogLevel::warning:
        return LOG_WARNING;
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::notice:
        break;
    }
    return LOG_NOTICE;
}

void SyslogLog::write(const QString& message, LogLevel level) {
    const QByteArray line = QStringLiteral("Snagwise: %1").arg(message).toUtf8();
    syslog(priority(level), "%s", line.constData());
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

std::optional<QString> ProcessEnvironment::value(const QString& name) const {
    const QByteArray key = name.toLocal8Bit();
    const char* v = std::getenv(key.constData());
    if (!v)
        return std::nullopt;
    return QString::fromLocal8Bit(v);
}

QString ProcessEnvironment::home() const {
    QString h = QDir::homePath();
    while (h.size() > 1 && h.endsWith(QLatin1Char('/')))
        h.chop(1);
    return h;
}

QString ProcessEnvironment::executablePath() const {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe;
}

QString ProcessEnvironment::appVersion() const {
    return BuildConfig::version();
}

QString ProcessEnvironment::appBuild() const {
    return QStringLiteral("1");
}

qint64 ProcessEnvironment::pid() const {
    return qint64(getpid());
}

AutostartLoginItem::AutostartLoginItem(QString executable) : executable_(std::move(executable)) {}

QString AutostartLoginItem::entryPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/snagwise.desktop");
}

LoginItem::Status AutostartLoginItem::status() const {
    return QFileInfo::exists(entryPath()) ? Status::enabled : Status::notRegistered;
}

void AutostartLoginItem::registerApp() {
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw SystemError::posix(errno,
                                 QStringLiteral("Can't create %1").arg(QFileInfo(path).absolutePath()));
    // Exec wants its argument quoted when the path holds spaces or other reserved characters.
    QString exec = executable_;
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"));
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Snagwise\n"
                                        "Exec=\"%1\"\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "NoDisplay=true\n")
                             .arg(exec);
    // A link at the entry's place is replaced, never written through.
    if (const int error = files::replaceFile(path, text.toUtf8(), 0644))
        throw SystemError::posix(error, QStringLiteral("Can't write %1").arg(path));
}

void AutostartLoginItem::unregisterApp() {
    const QString path = entryPath();
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw SystemError(SystemError::Domain::posix, EACCES, QStringLiteral("Can't remove %1").arg(path));
}

void NoFeedUpdater::checkForUpdates() {
    sys::logLine(QStringLiteral("no update feed is configured for this build"));
    dialogs_.notice(title(), text());
}

} // namespace platform
