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
#include <optional>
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

namespace {

// A boolean key of the entry's main group, as the desktop reads it; empty when absent.
std::optional<bool> entryFlag(const QByteArray& text, const QByteArray& key) {
    bool inMain = false;
    std::optional<bool> found;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inMain || eq <= 0 || line.left(eq).trimmed() != key)
            continue;
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (value == "true")
            found = true;
        else if (value == "false")
            found = false;
    }
    return found;
}

} // namespace

QString AutostartLoginItem::execLine(const QString& executable) {
    // One quoted argument: inside the quotes `"`, `` ` ``, `$` and `\` take a backslash.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Then the rules of every string value: a backslash is written twice (so a literal one
    // ends up as four), line breaks as escapes; and `%` starts a field code unless doubled.
    QString value;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else if (c == QLatin1Char('%'))
            value += QStringLiteral("%%");
        else
            value += c;
    }
    return QLatin1Char('"') + value + QLatin1Char('"');
}

LoginItem::Status AutostartLoginItem::status() const {
    const files::ReadResult entry = files::readWhole(entryPath(), 256 * 1024);
    if (entry.status == files::ReadResult::Status::missing)
        return Status::notRegistered;
    // An entry the user switched off in the desktop's startup settings stays in place,
    // marked hidden or disabled: it starts nothing, so it is off.
    if (entry.ok() && (entryFlag(entry.data, "Hidden") == true ||
                       entryFlag(entry.data, "X-GNOME-Autostart-enabled") == false))
        return Status::notRegistered;
    return Status::enabled;
}

void AutostartLoginItem::registerApp() {
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw SystemError::posix(errno,
                                 QStringLiteral("Can't create %1").arg(QFileInfo(path).absolutePath()));
    // Written whole every time, so an entry that was switched off is on again.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Snagwise\n"
                                        "Exec=%1\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "NoDisplay=true\n")
                             .arg(execLine(executable_));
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
