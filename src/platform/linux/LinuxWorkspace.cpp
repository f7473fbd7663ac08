#include "platform/linux/LinuxWorkspace.h"

#include "platform/Platform.h"
#include "platform/linux/GObjectRef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Opens a URI in the application the desktop has for it. GIO answers whether a handler
// exists and whether it could be started; the reason of a failure goes to the log.
bool launchDefault(const QString& uri) {
    const QByteArray bytes = uri.toUtf8();
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(bytes.constData(), nullptr, &error))
        return true;
    sys::logLine(QStringLiteral("can't open %1: %2")
                     .arg(uri, error ? fromUtf8(error->message) : QStringLiteral("no reason given")),
                 LogLevel::warning);
    if (error)
        g_error_free(error);
    return false;
}

std::optional<QString> nameOf(GDesktopAppInfo* info) {
    if (!info)
        return std::nullopt;
    const QString name = fromUtf8(g_app_info_get_name(G_APP_INFO(info))).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

GDesktopAppInfo* entryFor(const QString& desktopID) {
    if (desktopID.isEmpty() || desktopID.contains(QLatin1Char('/')))
        return nullptr;
    QString file = desktopID;
    if (!file.endsWith(QStringLiteral(".desktop")))
        file += QStringLiteral(".desktop");
    return g_desktop_app_info_new(file.toUtf8().constData());
}

QString stripDesktop(QString id) {
    if (id.endsWith(QStringLiteral(".desktop")))
        id.chop(8);
    return id;
}

// StartupWMClass of every installed entry (lower case) to its desktop id. Reading every
// entry takes a while, so the table is kept for half a minute.
std::optional<QString> desktopIDForStartupClass(const QStringList& classes) {
    using Clock = std::chrono::steady_clock;
    static std::mutex lock;
    static QHash<QString, QString> table;
    static Clock::time_point made;
    static bool have = false;
    std::lock_guard<std::mutex> hold(lock);
    if (!have || Clock::now() - made > std::chrono::seconds(30)) {
        table.clear();
        GList* all = g_app_info_get_all();
        for (GList* l = all; l; l = l->next) {
            auto* info = static_cast<GAppInfo*>(l->data);
            if (G_IS_DESKTOP_APP_INFO(info)) {
                const QString wmClass =
                    fromUtf8(g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info)));
                const QString id = stripDesktop(fromUtf8(g_app_info_get_id(info)));
                if (!wmClass.isEmpty() && !id.isEmpty() && !table.contains(wmClass.toLower()))
                    table.insert(wmClass.toLower(), id);
            }
        }
        g_list_free_full(all, g_object_unref);
        made = Clock::now();
        have = true;
    }
    for (const QString& c : classes) {
        auto it = table.constFind(c.toLower());
        if (!c.isEmpty() && it != table.constEnd())
            return *it;
    }
    return std::nullopt;
}

// ---- /proc

QByteArray readProcFile(qint64 pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// When the process started (field 22 of its stat line), so a reused id is told apart.
QByteArray startTimeOf(qint64 pid) {
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ').value(19);
}

// The desktop file a launcher started this very process from. Children inherit the
// variable, so it counts only when the recorded pid is this process's.
QString launchedDesktopFile(qint64 pid) {
    QString file;
    QByteArray recordedPid;
    for (const QByteArray& v : readProcFile(pid, "environ").split('\0')) {
        if (v.startsWith("GIO_LAUNCHED_DESKTOP_FILE="))
            file = QString::fromUtf8(v.mid(26));
        else if (v.startsWith("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            recordedPid = v.mid(30);
    }
    if (file.isEmpty() || recordedPid != QByteArray::number(pid))
        return {};
    return file;
}

QString executableOf(qint64 pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

// The program's file name when its executable cannot be read (another user's process):
// the first argument it was started with.
QString argumentZeroName(qint64 pid) {
    const QByteArray cmdline = readProcFile(pid, "cmdline");
    return QFileInfo(QString::fromUtf8(cmdline.left(cmdline.indexOf('\0')))).fileName();
}

QList<qint64> ownProcesses() {
    QList<qint64> out;
    const uid_t me = getuid();
    QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        QFileInfo info(proc.filePath(entry));
        if (info.ownerId() == me)
            out.append(pid);
    }
    return out;
}

// The executable a desktop entry starts, resolved to an absolute path.
QString desktopExecutable(const QString& bundleID) {
    GObjectRef<GDesktopAppInfo> info(entryFor(bundleID));
    if (!info)
        return {};
    QString first = fromUtf8(g_app_info_get_executable(G_APP_INFO(info.p)));
    if (first.isEmpty())
        return {};
    if (!QDir::isAbsolutePath(first))
        first = QStandardPaths::findExecutable(first);
    return first.isEmpty() ? QString() : QFileInfo(first).canonicalFilePath();
}

// ---- terminals

// Waits for the child to end, at most `ms`; its wait status when it did.
std::optional<int> waitAtMost(pid_t pid, int ms) {
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            if (pidfd >= 0)
                ::close(pidfd);
            if (done == pid)
                return status;
            return std::nullopt;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, int(left));
        } else {
            const timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return std::nullopt;
}

bool startTerminal(const QString& terminal, const QString& script) {
    QByteArray exe = QFile::encodeName(terminal);
    QByteArray flag("-e");
    QByteArray path = QFile::encodeName(script);
    char* argv[] = {exe.data(), flag.data(), path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A session of its own: the terminal outlives us and is not in our process group.
    // Standard error stays ours, so what a terminal says when it gives up is in the log.
    sigset_t none, pipeOnly;
    sigemptyset(&none);
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipeOnly);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, exe.constData(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        sys::logLine(QStringLiteral("can't start the terminal %1: %2")
                         .arg(terminal, QString::fromLocal8Bit(std::strerror(spawned))),
                     LogLevel::error);
        return false;
    }
    if (const std::optional<int> status = waitAtMost(pid, LinuxWorkspace::terminalStartMs)) {
        // Some terminals hand the window to a server process and end at once, with
        // status 0; any other end this early means nothing was opened.
        if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            return true;
        const QString how = WIFEXITED(*status) ? QStringLiteral("exit status %1").arg(WEXITSTATUS(*status))
                                               : QStringLiteral("signal %1").arg(WTERMSIG(*status));
        sys::logLine(QStringLiteral("the terminal %1 ended at once (%2) and did not run %3")
                         .arg(terminal, how, script),
                     LogLevel::warning);
        return false;
    }
    // Still running: it opened. Someone has to reap it when it ends.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

QString findProgram(const QString& name) {
    if (name.isEmpty())
        return {};
    if (name.contains(QLatin1Char('/')))
        return QFileInfo(name).isExecutable() && QFileInfo(name).isFile() ? name : QString();
    return QStandardPaths::findExecutable(name);
}

} // namespace

bool LinuxWorkspace::openURL(const QUrl& url) {
    return launchDefault(url.toString(QUrl::FullyEncoded));
}

// GIO cannot leave the opened application behind the current one; the link opens as any
// other.
bool LinuxWorkspace::openURL(const QUrl& url, bool) {
    return openURL(url);
}

bool LinuxWorkspace::handlesScheme(const QString& scheme) const {
    const QByteArray bytes = scheme.toUtf8();
    GObjectRef<GAppInfo> info(g_app_info_get_default_for_uri_scheme(bytes.constData()));
    return bool(info);
}

bool LinuxWorkspace::openPath(const QString& path) {
    return launchDefault(
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
}

bool LinuxWorkspace::runTerminalScript(const QString& path) {
    const QString chosen = qEnvironmentVariable("TERMINAL");
    for (const QString& name : {chosen, QStringLiteral("x-terminal-emulator")}) {
        const QString terminal = findProgram(name);
        if (!terminal.isEmpty())
            return startTerminal(terminal, path);
    }
    sys::logLine(
        QStringLiteral("no terminal to run %1: set TERMINAL or install x-terminal-emulator").arg(path),
        LogLevel::error);
    return false;
}

std::optional<QString> LinuxWorkspace::appLocation(const QString& bundleID) const {
    GObjectRef<GDesktopAppInfo> info(entryFor(bundleID));
    if (!info)
        return std::nullopt;
    const QString file = fromUtf8(g_desktop_app_info_get_filename(info.p));
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<QString> LinuxWorkspace::desktopIDForWindow(const WindowIdentity& window) {
    QStringList tries;
    tries << stripDesktop(window.applicationID) << window.wmInstance << window.wmClass
          << window.wmClass.toLower() << window.wmInstance.toLower();
    for (const QString& id : tries) {
        GObjectRef<GDesktopAppInfo> info(entryFor(id));
        if (info)
            return id;
    }
    return desktopIDForStartupClass({window.wmClass, window.wmInstance});
}

std::optional<QString> LinuxWorkspace::desktopEntryName(const QString& desktopID) {
    GObjectRef<GDesktopAppInfo> info(entryFor(desktopID));
    return nameOf(info.p);
}

void LinuxWorkspace::setWindowLookup(std::function<std::optional<WindowIdentity>(qint64)> lookup) {
    windowLookup_ = std::move(lookup);
    std::lock_guard<std::mutex> hold(cacheLock_);
    cache_.clear();
}

RunningApp LinuxWorkspace::describe(qint64 pid) const {
    RunningApp app;
    app.pid = pid;
    app.executablePath = executableOf(pid);
    std::optional<QString> name;
    if (windowLookup_) {
        if (const std::optional<WindowIdentity> window = windowLookup_(pid)) {
            app.hasWindow = true;
            if (const std::optional<QString> id = desktopIDForWindow(*window)) {
                app.bundleID = *id;
                name = desktopEntryName(*id);
            }
            if (!name && !window->wmClass.isEmpty())
                name = window->wmClass;
        }
    }
    if (app.bundleID.isEmpty()) {
        const QString file = launchedDesktopFile(pid);
        if (!file.isEmpty()) {
            app.bundleID = stripDesktop(QFileInfo(file).fileName());
            GObjectRef<GDesktopAppInfo> info(
                g_desktop_app_info_new_from_filename(QFile::encodeName(file).constData()));
            if (!name)
                name = nameOf(info.p);
        }
    }
    if (!name) {
        const QString file = QFileInfo(app.executablePath).fileName();
        name = file.isEmpty() ? argumentZeroName(pid) : file;
    }
    app.name = *name;
    return app;
}

QList<RunningApp> LinuxWorkspace::runningApps(const QString& bundleID) const {
    QList<RunningApp> out;
    if (bundleID.isEmpty())
        return out;
    const QString exe = desktopExecutable(bundleID);
    const qint64 self = getpid();
    for (qint64 pid : ownProcesses()) {
        if (pid == self)
            continue;
        // Exact identity only: the desktop id the launcher recorded for this process, or
        // the very executable the desktop entry starts.
        const QString launched = stripDesktop(QFileInfo(launchedDesktopFile(pid)).fileName());
        const QString path = executableOf(pid);
        if (launched == bundleID || (!exe.isEmpty() && path == exe)) {
            RunningApp app;
            app.pid = pid;
            app.bundleID = bundleID;
            app.executablePath = path;
            app.name = desktopEntryName(bundleID).value_or(QFileInfo(path).fileName());
            out.append(app);
        }
    }
    return out;
}

std::optional<RunningApp> LinuxWorkspace::appOfProcess(qint64 pid) const {
    if (pid <= 0)
        return std::nullopt;
    const QByteArray started = startTimeOf(pid);
    if (started.isEmpty())
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(cacheLock_);
        auto it = cache_.constFind(pid);
        if (it != cache_.constEnd() && it->startTime == started && now - it->made < std::chrono::seconds(3))
            return it->app;
    }
    const RunningApp app = describe(pid);
    std::lock_guard<std::mutex> hold(cacheLock_);
    if (cache_.size() > 512)
        cache_.clear();
    cache_.insert(pid, Cached{started, now, app});
    return app;
}

bool LinuxWorkspace::terminate(qint64 pid) {
    return pid > 1 && ::kill(pid_t(pid), SIGTERM) == 0;
}

bool LinuxWorkspace::forceTerminate(qint64 pid) {
    return pid > 1 && ::kill(pid_t(pid), SIGKILL) == 0;
}

bool LinuxWorkspace::activate(qint64 pid) {
    return activator_ && activator_(pid);
}

void LinuxWorkspace::activateSelf() {}

namespace {

// GNOME's own switch, for desktops without a settings manager on the display; none when
// its schema is not installed. The settings object is made once: reading it is cheap and
// follows changes made while the program runs.
std::optional<bool> gnomeEnableAnimations() {
    static GSettings* const settings = []() -> GSettings* {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source)
            return nullptr;
        GSettingsSchema* schema =
            g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
        if (!schema)
            return nullptr;
        const bool hasKey = g_settings_schema_has_key(schema, "enable-animations");
        g_settings_schema_unref(schema);
        return hasKey ? g_settings_new("org.gnome.desktop.interface") : nullptr;
    }();
    if (!settings)
        return std::nullopt;
    return g_settings_get_boolean(settings, "enable-animations") != FALSE;
}

} // namespace

void LinuxWorkspace::setAnimationSetting(std::function<std::optional<bool>()> enabled) {
    animationSetting_ = std::move(enabled);
}

// As GTK reads it on X11: the settings manager's word when one runs, else GNOME's key.
bool LinuxWorkspace::reduceMotion() const {
    if (animationSetting_) {
        if (const auto enabled = animationSetting_())
            return !*enabled;
    }
    if (const auto enabled = gnomeEnableAnimations())
        return !*enabled;
    return false;
}

} // namespace platform
