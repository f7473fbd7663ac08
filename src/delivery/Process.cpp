#include "delivery/Process.h"

#include "core/Failures.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Proc {

namespace {

using Clock = std::chrono::steady_clock;

// The start of a generated failure text: the label and the first two arguments. With no
// arguments both separating spaces stay ("codex  failed (1).").
QString commandText(const QString& label, const QStringList& args) {
    return label + QLatin1Char(' ') + args.mid(0, 2).join(QLatin1Char(' '));
}

QString secondsText(std::chrono::milliseconds limit) {
    return QString::number(double(limit.count()) / 1000.0);
}

// A descriptor we own; closed when it goes.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

void makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw SystemError::posix(errno, QStringLiteral("pipe"));
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
}

// A memory file holding `bytes`, read from its start; a pipe already at its end when
// there is nothing to read.
int inputFile(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        Fd readEnd, writeEnd;
        makePipe(readEnd, writeEnd);
        return std::exchange(readEnd.fd, -1);
    }
    Fd file;
    file.fd = ::memfd_create("snagwise-input", MFD_CLOEXEC);
    if (file.fd < 0)
        throw SystemError::posix(errno, QStringLiteral("memfd_create"));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw SystemError::posix(n < 0 ? errno : EIO, QStringLiteral("memfd_create"));
        written += n;
    }
    if (::lseek(file.fd, 0, SEEK_SET) != 0)
        throw SystemError::posix(errno, QStringLiteral("lseek"));
    return std::exchange(file.fd, -1);
}

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// The head of what a tool wrote to standard error, as a message: a sequence cut at the
// limit is dropped whole, and a cut text ends in "…".
QString errorHead(QByteArray bytes, bool cut) {
    if (cut) {
        qsizetype end = bytes.size();
        qsizetype start = end;
        while (start > 0 && (uchar(bytes[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0 && uchar(bytes[start - 1]) >= 0xC0) {
            const uchar lead = uchar(bytes[start - 1]);
            const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (end - (start - 1) < length)
                bytes.truncate(start - 1);
        }
    }
    QString text = QString::fromUtf8(bytes).trimmed();
    if (cut && !text.isEmpty())
        text += QChar(0x2026);
    return text;
}

} // namespace

void checkNotAnOption(const QString& label, const QString& value) {
    if (value.startsWith(QLatin1Char('-')))
        throw DestinationError(QStringLiteral("Can't hand \"") + value + QStringLiteral("\" to ") + label +
                               QStringLiteral(": it begins with \"-\" and would be read as an option."));
}

void checkArgumentSize(const QString& label, qsizetype bytes) {
    // The kernel refuses a longer argument with a bare "Argument list too long"; say which
    // tool and what the limit is instead.
    if (bytes > maxArgumentBytes)
        throw DestinationError(
            QStringLiteral(
                "%1 can't take an argument of %2 bytes: Linux passes at most %3 bytes in one argument.")
                .arg(label)
                .arg(bytes)
                .arg(maxArgumentBytes));
}

namespace {

// The argument bytes, the program first; each is checked against the kernel's limit
// before anything is started.
std::vector<QByteArray> argumentBytes(const QByteArray& exeBytes, const QStringList& args,
                                      const QString& label) {
    std::vector<QByteArray> argBytes;
    argBytes.reserve(size_t(args.size()) + 1);
    argBytes.push_back(exeBytes);
    for (const QString& arg : args) {
        QByteArray bytes = arg.toUtf8();
        checkArgumentSize(label, bytes.size());
        argBytes.push_back(std::move(bytes));
    }
    return argBytes;
}

// A started tool: the leader of its own process group, the read ends of its output
// pipes, and how it ended once reaped.
struct Child {
    pid_t pid = -1;
    Fd out, err;
    // The tool's end is watched beside its pipes: a child it leaves running may hold them
    // open long after the tool itself has exited.
    Fd exitWatch;
    int status = 0;
    bool reaped = false;
    Clock::time_point exitedAt;

    void reapIfDone() {
        if (reaped)
            return;
        pid_t done;
        while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (done == pid) {
            reaped = true;
            exitedAt = Clock::now();
            exitWatch.reset();
        }
    }

    // Ends the tool with everything it started, and reaps it.
    void stop() {
        ::kill(-pid, SIGKILL);
        while (!reaped && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    // The exit status, the signal's number for a tool that was killed, -1 when unknown.
    int exitStatus() const {
        if (reaped && WIFEXITED(status))
            return WEXITSTATUS(status);
        if (reaped && WIFSIGNALED(status))
            return WTERMSIG(status);
        return -1;
    }
};

// Starts the tool with `input` as its standard input and its outputs on pipes of ours
// (left non-blocking). Throws SystemError when it cannot be launched.
void start(Child& child, const QByteArray& exeBytes, const QString& exe, std::vector<QByteArray> argBytes,
           const QByteArray& input) {
    std::vector<char*> argv;
    for (QByteArray& bytes : argBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    // Standard input is the whole text in a memory file, written before the tool starts:
    // the tool never reads a prompt cut short because we ended half-way through a write
    // (it would send what it got), and never waits on us to go on writing.
    Fd inRead, outWrite, errWrite;
    inRead.fd = inputFile(input);
    makePipe(child.out, outWrite);
    makePipe(child.err, errWrite);

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, inRead.fd, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, outWrite.fd, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, errWrite.fd, 2);
    // Descriptors opened elsewhere without close-on-exec stay ours too.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // Its own process group, so a tool that overruns is ended with everything it started;
    // default signal handling, whatever this thread blocks or the program ignores.
    sigset_t none, pipeOnly;
    sigemptyset(&none);
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &pipeOnly);
    posix_spawnattr_setflags(&setup.attr,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int spawned =
        ::posix_spawn(&child.pid, exeBytes.constData(), &setup.actions, &setup.attr, argv.data(), environ);
    if (spawned != 0)
        throw SystemError::posix(spawned, exe);

    setNonBlocking(child.out.fd);
    setNonBlocking(child.err.fd);
    child.exitWatch.fd = int(::syscall(SYS_pidfd_open, child.pid, 0));
}

// What came of the tool's outputs, and why reading stopped early.
struct Output {
    QByteArray out, err;
    bool errCut = false;
    bool overflowed = false; // standard output passed outputLimit
    bool timedOut = false;
};

// Reads what is ready on `fd` into `into`, keeping at most `keep` bytes; the rest is read
// and dropped. `cut` is set once something was dropped; with stopWhenCut reading stops
// there. The descriptor is closed at its end of file.
void drain(Fd& fd, QByteArray& into, qsizetype keep, bool& cut, bool stopWhenCut,
           Clock::time_point& lastOutput) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n > 0) {
            const qsizetype room = std::max<qsizetype>(0, keep - into.size());
            into.append(buffer, std::min<qsizetype>(room, n));
            if (n > room) {
                cut = true;
                if (stopWhenCut)
                    return; // standard output past its limit: the caller ends the tool
            }
            lastOutput = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        fd.reset(); // end of file or a read error
        return;
    }
}

// Drains both outputs side by side until they close, the deadline passes or standard
// output overflows. What is kept is bounded: standard output up to outputLimit, standard
// error only its head; the rest is read and dropped, so the tool never waits on a full
// pipe. Reaps the tool when it exits meanwhile.
Output readOutput(Child& child, Clock::time_point deadline) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    Output output;
    Clock::time_point lastOutput = Clock::now();
    while (child.out.fd >= 0 || child.err.fd >= 0) {
        const auto now = Clock::now();
        long long wait;
        if (child.reaped) {
            // The tool has exited and something it started still holds its output: take
            // what comes while it keeps coming, then stop listening.
            const auto quiet = duration_cast<milliseconds>(now - lastOutput);
            const auto since = duration_cast<milliseconds>(now - child.exitedAt);
            if (quiet >= lingerQuiet || since >= lingerLimit)
                break;
            wait = std::min((lingerQuiet - quiet).count(), (lingerLimit - since).count());
        } else {
            const auto left = duration_cast<milliseconds>(deadline - now);
            if (left.count() <= 0) {
                output.timedOut = true;
                break;
            }
            wait = std::min<long long>(left.count(), child.exitWatch.fd >= 0 ? 1000 : 20);
        }
        pollfd fds[3];
        int count = 0;
        int outIndex = -1, errIndex = -1, exitIndex = -1;
        if (child.out.fd >= 0) {
            outIndex = count;
            fds[count++] = {child.out.fd, POLLIN, 0};
        }
        if (child.err.fd >= 0) {
            errIndex = count;
            fds[count++] = {child.err.fd, POLLIN, 0};
        }
        if (!child.reaped && child.exitWatch.fd >= 0) {
            exitIndex = count;
            fds[count++] = {child.exitWatch.fd, POLLIN, 0};
        }
        const int ready = ::poll(fds, nfds_t(count), int(wait));
        if (ready < 0 && errno != EINTR)
            break;
        if (exitIndex < 0 || (ready > 0 && fds[exitIndex].revents))
            child.reapIfDone();
        if (ready <= 0)
            continue;
        if (outIndex >= 0 && fds[outIndex].revents) {
            drain(child.out, output.out, outputLimit, output.overflowed, true, lastOutput);
            if (output.overflowed)
                break;
        }
        if (errIndex >= 0 && fds[errIndex].revents)
            drain(child.err, output.err, errorHeadBytes, output.errCut, false, lastOutput);
    }
    child.out.reset();
    child.err.reset();
    return output;
}

// Waits for a tool whose outputs have closed to exit. False when the deadline passed
// first.
bool waitForExit(Child& child, Clock::time_point deadline) {
    while (!child.reaped) {
        const pid_t done = ::waitpid(child.pid, &child.status, WNOHANG);
        if (done == child.pid || (done < 0 && errno != EINTR)) {
            child.reaped = done == child.pid;
            break;
        }
        if (Clock::now() >= deadline)
            return false;
        const timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

} // namespace

QByteArray runSync(const QString& exe, const QStringList& args, const std::optional<QString>& stdinText,
                   const std::optional<QString>& name, std::chrono::milliseconds timeLimit) {
    const QString label = name ? *name : QFileInfo(exe).fileName();
    const QByteArray exeBytes = QFile::encodeName(exe);

    Child child;
    start(child, exeBytes, exe, argumentBytes(exeBytes, args, label),
          stdinText ? stdinText->toUtf8() : QByteArray());
    const auto deadline = Clock::now() + timeLimit;

    const Output output = readOutput(child, deadline);
    if (output.overflowed) {
        // An answer this large is no answer: whatever the tool is doing, it stops here.
        child.stop();
        throw DestinationError(commandText(label, args) + QStringLiteral(" wrote more than ") +
                               QString::number(outputLimit / (1024 * 1024)) +
                               QStringLiteral(" MB of output and was stopped."));
    }
    if (output.timedOut || !waitForExit(child, deadline)) {
        child.stop();
        throw DestinationError(commandText(label, args) + QStringLiteral(" timed out after ") +
                               secondsText(timeLimit) + QStringLiteral(" seconds."));
    }

    const int exitStatus = child.exitStatus();
    if (exitStatus == 0)
        return output.out;
    QString message = errorHead(output.err, output.errCut);
    if (message.isEmpty())
        message = commandText(label, args) + QStringLiteral(" failed (") + QString::number(exitStatus) +
                  QStringLiteral(").");
    throw DestinationError(message);
}

std::future<QByteArray> run(const QString& exe, const QStringList& args,
                            const std::optional<QString>& stdinText, const std::optional<QString>& name,
                            std::chrono::milliseconds timeLimit) {
    return std::async(std::launch::async, [=] { return runSync(exe, args, stdinText, name, timeLimit); });
}

namespace {

std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}

QHash<QString, std::optional<QString>>& whichCache() {
    static QHash<QString, std::optional<QString>> cache;
    return cache;
}

// The name goes into shell text: only plain tool names are looked up.
bool isPlainToolName(const QString& name) {
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '.' || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<QString> lookUp(const QString& name) {
    if (!isPlainToolName(name))
        return std::nullopt;
    QString shell = sys::env().value(QStringLiteral("SHELL")).value_or(QStringLiteral("/bin/zsh"));
    // Linux machines often have no zsh; the POSIX shell reads the login profile too.
    if (!isExecutableFile(shell))
        shell = QStringLiteral("/bin/sh");
    QByteArray output;
    try {
        output = runSync(shell, {QStringLiteral("-lc"), QStringLiteral("command -v ") + name}, std::nullopt,
                         std::nullopt, shellTimeLimit);
    } catch (...) {
        return std::nullopt;
    }
    const QString path = QString::fromUtf8(output).trimmed();
    if (path.startsWith(QLatin1Char('/')) && isExecutableFile(path))
        return path;
    return std::nullopt;
}

} // namespace

std::optional<QString> which(const QString& name) {
    {
        std::lock_guard<std::mutex> hold(cacheLock());
        auto it = whichCache().constFind(name);
        if (it != whichCache().constEnd())
            return *it;
    }
    const std::optional<QString> answer = lookUp(name);
    std::lock_guard<std::mutex> hold(cacheLock());
    whichCache().insert(name, answer);
    return answer;
}

void open(const QUrl& url, bool activate) {
    if (!Platform::current().workspace->openURL(url, activate))
        throw DestinationError(QStringLiteral("Can't open ") + url.toString(QUrl::FullyEncoded) +
                               QStringLiteral("."));
}

bool isExecutableFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QByteArray bytes = QFile::encodeName(path);
    struct stat info;
    if (::stat(bytes.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return ::access(bytes.constData(), X_OK) == 0;
}

} // namespace Proc

namespace ProcessTree {

namespace {

QByteArray readProcFile(int32_t pid, const char* entry) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The parent from /proc/<pid>/stat. The command name in parentheses may hold spaces and
// ")" itself, so the fields are counted from the last ")".
std::optional<int32_t> parentOf(int32_t pid) {
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const int parent = fields[1].toInt(&ok);
    if (!ok)
        return std::nullopt;
    return parent;
}

} // namespace

QStringList arguments(int32_t pid) {
    if (pid <= 0)
        return {};
    QByteArray data = readProcFile(pid, "cmdline");
    if (data.isEmpty())
        return {};
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList out;
    for (const QByteArray& arg : data.split('\0'))
        out.append(QString::fromUtf8(arg));
    return out;
}

QList<int32_t> ancestors(int32_t pid, int max) {
    QList<int32_t> out;
    if (pid < 2 || max <= 0)
        return out;
    int32_t current = pid;
    for (;;) {
        out.append(current);
        const std::optional<int32_t> parent = parentOf(current);
        if (!parent || *parent <= 0 || *parent == 1 || out.size() >= max)
            break;
        current = *parent;
    }
    return out;
}

bool isTerminalApp(const platform::RunningApp& app) {
    // Executable names, and the desktop ids launchers record.
    static const QSet<QString> executables = {QStringLiteral("gnome-terminal-server"),
                                              QStringLiteral("gnome-terminal"),
                                              QStringLiteral("kgx"),
                                              QStringLiteral("ptyxis"),
                                              QStringLiteral("konsole"),
                                              QStringLiteral("xterm"),
                                              QStringLiteral("uxterm"),
                                              QStringLiteral("kitty"),
                                              QStringLiteral("alacritty"),
                                              QStringLiteral("wezterm-gui"),
                                              QStringLiteral("foot"),
                                              QStringLiteral("footclient"),
                                              QStringLiteral("terminator"),
                                              QStringLiteral("tilix"),
                                              QStringLiteral("xfce4-terminal"),
                                              QStringLiteral("mate-terminal"),
                                              QStringLiteral("lxterminal"),
                                              QStringLiteral("qterminal"),
                                              QStringLiteral("terminology"),
                                              QStringLiteral("urxvt"),
                                              QStringLiteral("rxvt"),
                                              QStringLiteral("st"),
                                              QStringLiteral("sakura"),
                                              QStringLiteral("guake"),
                                              QStringLiteral("yakuake"),
                                              QStringLiteral("tilda"),
                                              QStringLiteral("ghostty"),
                                              QStringLiteral("io.elementary.terminal"),
                                              QStringLiteral("deepin-terminal"),
                                              QStringLiteral("cool-retro-term"),
                                              QStringLiteral("contour")};
    static const QSet<QString> desktopIDs = {QStringLiteral("org.gnome.Terminal"),
                                             QStringLiteral("org.gnome.Console"),
                                             QStringLiteral("org.gnome.Ptyxis"),
                                             QStringLiteral("org.kde.konsole"),
                                             QStringLiteral("org.kde.yakuake"),
                                             QStringLiteral("xterm"),
                                             QStringLiteral("kitty"),
                                             QStringLiteral("Alacritty"),
                                             QStringLiteral("org.wezfurlong.wezterm"),
                                             QStringLiteral("foot"),
                                             QStringLiteral("terminator"),
                                             QStringLiteral("com.gexperts.Tilix"),
                                             QStringLiteral("xfce4-terminal"),
                                             QStringLiteral("mate-terminal"),
                                             QStringLiteral("lxterminal"),
                                             QStringLiteral("qterminal"),
                                             QStringLiteral("com.mitchellh.ghostty"),
                                             QStringLiteral("io.elementary.terminal")};
    if (!app.bundleID.isEmpty() && desktopIDs.contains(app.bundleID))
        return true;
    const QString exeName = QFileInfo(app.executablePath).fileName();
    if (!exeName.isEmpty() && executables.contains(exeName))
        return true;
    // Scripted terminals (Terminator, Guake) run under an interpreter; the kernel's short
    // process name is still the script's. Only matched here, never shown.
    const QString processName = QString::fromUtf8(readProcFile(int32_t(app.pid), "comm")).trimmed();
    return !processName.isEmpty() && executables.contains(processName);
}

std::optional<platform::RunningApp> terminalApp(int32_t pid) {
    const QList<int32_t> chain = ancestors(pid, 12);
    const platform::Workspace* workspace = Platform::current().workspace;
    // The nearest ancestor with a window of its own is what hosts the session: a terminal,
    // or an editor or IDE with a terminal inside.
    QList<platform::RunningApp> windowless;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        std::optional<platform::RunningApp> app = workspace->appOfProcess(chain[i]);
        if (!app)
            continue;
        if (app->hasWindow)
            return app;
        windowless.append(*app);
    }
    // No window found (no display, or a terminal that does not say which process owns its
    // windows): a terminal emulator we know by name.
    for (const platform::RunningApp& app : windowless)
        if (isTerminalApp(app))
            return app;
    return std::nullopt;
}

} // namespace ProcessTree

namespace ReadOnlyDB {

void Closer::operator()(sqlite3* db) const {
    sqlite3_close(db);
}

bool isDatabaseFile(const QString& path) {
    if (!platform::files::isRegularFile(path))
        return false;
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        const QString other = path + QLatin1String(companion);
        struct stat info;
        if (::lstat(QFile::encodeName(other).constData(), &info) == 0 &&
            !platform::files::isRegularFile(other))
            return false;
    }
    return true;
}

Connection open(const QString& path) {
    if (!isDatabaseFile(path))
        throw DestinationError(QStringLiteral("Can't read ") + path + QStringLiteral("."));
    sqlite3* raw = nullptr;
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK && raw) {
        if (sqlite3_exec(raw, "select 1 from sqlite_master limit 1", nullptr, nullptr, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(raw, 2000);
            return Connection(raw);
        }
    }
    sqlite3_close(raw);
    raw = nullptr;

    // The owner may hold a lock or a write-ahead log we cannot join; an immutable read
    // ignores both.
    QUrl uri = QUrl::fromLocalFile(path);
    uri.setQuery(QStringLiteral("immutable=1"));
    QByteArray uriText = uri.isValid() ? uri.toEncoded() : QByteArray();
    if (uriText.isEmpty())
        uriText = "file:" + file + "?immutable=1";
    if (sqlite3_open_v2(uriText.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
            SQLITE_OK &&
        raw)
        return Connection(raw);
    sqlite3_close(raw);
    throw DestinationError(QStringLiteral("Can't read ") + path + QStringLiteral("."));
}

Statement::Statement(sqlite3* db, const char* sql) {
    prepareResult_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (prepareResult_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

bool Statement::next() {
    if (!stmt_)
        return false;
    stepResult_ = sqlite3_step(stmt_);
    return stepResult_ == SQLITE_ROW;
}

QString Statement::text(int column) const {
    const unsigned char* value = sqlite3_column_text(stmt_, column);
    if (!value)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(value), sqlite3_column_bytes(stmt_, column));
}

int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

int Statement::integer(int column) const {
    return sqlite3_column_int(stmt_, column);
}

bool isSchemaError(int resultCode) {
    return (resultCode & 0xff) == SQLITE_ERROR;
}

QString errorMessage(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

} // namespace ReadOnlyDB
