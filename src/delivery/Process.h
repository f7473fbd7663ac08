#pragma once
#include "platform/Workspace.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// Running command-line tools, finding them through the login shell, opening links.
namespace Proc {

// A tool that never exits must not hold a send forever: after this long its process
// group is ended and the run fails.
inline constexpr std::chrono::milliseconds toolTimeLimit{60000};
// A tool that has exited while something it started still holds its output: what comes
// is read until the pipes have been quiet this long (and no longer than lingerLimit after
// the exit); the rest is dropped and the tool's exit status decides.
inline constexpr std::chrono::milliseconds lingerQuiet{100};
inline constexpr std::chrono::milliseconds lingerLimit{1000};
// The login-shell lookup gets less: a profile that hangs should not stall a send.
inline constexpr std::chrono::milliseconds shellTimeLimit{10000};
// The longest single argument Linux passes to a new program (MAX_ARG_STRLEN less the
// terminating NUL).
inline constexpr qsizetype maxArgumentBytes = 131071;
// Standard output kept of one run; a tool that writes more is ended and the run fails.
// No answer of the tools we run comes near it (Kestrel Code's longest thread list is a
// few megabytes).
inline constexpr qsizetype outputLimit = qsizetype(32) * 1024 * 1024;
// What a failure message shows of the tool's standard error: its head, not a log.
inline constexpr qsizetype errorHeadBytes = 2048;
// Throws DestinationError when a value from a tool's own store, handed over after an
// option or as a positional argument, begins with "-" and would be read as an option.
void checkNotAnOption(const QString& label, const QString& value);
// Throws DestinationError "<label> can't take an argument of <n> bytes: …" for an
// argument of more than maxArgumentBytes.
void checkArgumentSize(const QString& label, qsizetype bytes);

// Runs `exe` with `args` and returns what it wrote to standard output when it exits with
// status 0. `stdinText` is written to its standard input (then closed); `name` labels the
// tool in messages (default: the file name of `exe`). Throws SystemError when the tool
// cannot be launched, DestinationError for any other failure: its message is the head of
// the tool's standard error (errorHeadBytes), and a tool whose standard output passes
// outputLimit is ended and fails.
QByteArray runSync(const QString& exe, const QStringList& args,
                   const std::optional<QString>& stdinText = std::nullopt,
                   const std::optional<QString>& name = std::nullopt,
                   std::chrono::milliseconds timeLimit = toolTimeLimit);

// runSync on a thread of its own; the future carries its result or its exception.
std::future<QByteArray> run(const QString& exe, const QStringList& args,
                            const std::optional<QString>& stdinText = std::nullopt,
                            const std::optional<QString>& name = std::nullopt,
                            std::chrono::milliseconds timeLimit = toolTimeLimit);

// The absolute path of the tool `name` as the user's login shell finds it, or nothing.
// Answers, "not found" included, are kept for the life of the process. Runs a shell:
// call it off the main thread.
std::optional<QString> which(const QString& name);

// ---- Finding a command-line tool the way Linux users install it

// Where a tool is looked for besides the common folders: `first` before them (a tool's
// own install place), `last` after them and before the PATH.
struct ToolPlaces {
    QStringList first{};
    QStringList last{};
};
// The bin folder of npm's global prefix when the user moved it: npm_config_prefix (or
// NPM_CONFIG_PREFIX), else "prefix" in ~/.npmrc (or $NPM_CONFIG_USERCONFIG); "~", "$HOME"
// and "${HOME}" expanded. npm's default prefix is the node installation's, /usr or
// /usr/local, whose bin folders are searched anyway.
std::optional<QString> npmGlobalBin();
// The common folders, in order: the npm global bin, ~/.local/bin, /usr/local/bin, /usr/bin.
QStringList toolFolders();
// The first executable `name` in the absolute folders of $PATH.
std::optional<QString> onPath(const QString& name);
// The first executable among places.first, <toolFolders>/name and places.last; no PATH,
// no shell.
std::optional<QString> knownTool(const QString& name, const ToolPlaces& places = {});
// How far a lookup goes. The login shell runs the user's profile: only lookups made off
// the main thread ask it (a send does; an "is it installed" check does not).
enum class Lookup { withoutShell, withShell };
// knownTool, else the PATH, else (withShell) which(name).
std::optional<QString> findTool(const QString& name, const ToolPlaces& places = {},
                                Lookup how = Lookup::withoutShell);

// Tests put stand-ins in place of /usr/local/bin and /usr/bin for the life of the scope.
class SystemFoldersScope {
public:
    explicit SystemFoldersScope(QStringList folders);
    ~SystemFoldersScope();
    SystemFoldersScope(const SystemFoldersScope&) = delete;
    SystemFoldersScope& operator=(const SystemFoldersScope&) = delete;

private:
    QStringList previous_;
};

// Opens a link or file through the desktop; `activate` asks for the opened application
// to come to the front. Throws DestinationError when the desktop refuses.
void open(const QUrl& url, bool activate);

// True when `path` names a file (not a folder) this user may execute.
bool isExecutableFile(const QString& path);

} // namespace Proc

// Other processes' arguments and ancestry, read from /proc.
namespace ProcessTree {

// The process's arguments, the program name first; empty when it cannot be read.
QStringList arguments(int32_t pid);
// `pid` followed by its parent, grandparent and so on: at most `max` entries, never 0 or 1.
QList<int32_t> ancestors(int32_t pid, int max);
// The application hosting the process: the nearest ancestor (the process itself
// excluded) that owns a top-level window, else the nearest known terminal emulator.
std::optional<platform::RunningApp> terminalApp(int32_t pid);
// Whether a running application is one of the terminal emulators we know (by desktop id,
// executable or process name).
bool isTerminalApp(const platform::RunningApp& app);

} // namespace ProcessTree

// Opening another application's SQLite database without disturbing its owner.
namespace ReadOnlyDB {

struct Closer {
    void operator()(sqlite3* db) const;
};
// An open connection; closed when it goes.
using Connection = std::unique_ptr<sqlite3, Closer>;

// Opens read-only and probes the schema; when that fails, reopens the file as immutable.
// Throws DestinationError "Can't read <path>." when neither works, or when the file is
// no database file (see isDatabaseFile).
Connection open(const QString& path);

// Whether the path holds a regular file and its journal companions ("-wal", "-shm",
// "-journal") are absent or regular files too. SQLite opens them with a plain blocking
// open, so a FIFO or a device in their place would hold the reader for good.
bool isDatabaseFile(const QString& path);

// A prepared statement, finalized when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_OK when the statement prepared.
    int prepareResult() const { return prepareResult_; }
    bool isPrepared() const { return stmt_ != nullptr; }
    // Steps once: true for a row. false when done or on an error (see stepResult()).
    bool next();
    int stepResult() const { return stepResult_; }
    // Text columns read NULL as the empty text.
    QString text(int column) const;
    int64_t int64(int column) const;
    int integer(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int prepareResult_ = 0;
    int stepResult_ = 0;
};

// True when a failed prepare means the schema is not what the query expects (as opposed
// to a locked, corrupt or unreadable file).
bool isSchemaError(int resultCode);
// SQLite's current error message of the connection.
QString errorMessage(sqlite3* db);

} // namespace ReadOnlyDB
