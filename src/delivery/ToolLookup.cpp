// Finding a command-line tool where Linux installs put it: npm's global prefix, the user's
// ~/.local/bin, the system folders and the PATH, with the login shell as the last resort.
#include "delivery/Process.h"

#include "platform/Environment.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <mutex>

namespace Proc {

namespace {

// Builds ordered lists of absolute candidate paths and returns the first one that
// isExecutableFile() accepts. findTool() tries knownTool(), then onPath(), and reaches which()
// only when the caller passes Lookup::withShell. The list of system folders is the one piece of
// shared state that changes: toolFolders() copies it and SystemFoldersScope swaps it, both while
// holding this mutex.
std::mutex& foldersLock() {
    static std::mutex lock;
    return lock;
}

// Hands out a reference to the shared list itself, so callers must hold foldersLock() for as long
// as they use it.
QStringList& systemFolders() {
    static QStringList folders{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
    return folders;
}

// "~/x", "$HOME/x" and "${HOME}/x" as npm expands them in its configuration.
QString expandHome(QString path) {
    const QString home = sys::env().home();
    // Only a bare "~" or a leading "~/" counts: with home "/home/u", "~/x" becomes "/home/u/x",
    // while "~bob/x" stays as it is.
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path.replace(0, 1, home);
    path.replace(QStringLiteral("${HOME}"), home);
    if (path.startsWith(QStringLiteral("$HOME")))
        path.replace(0, 5, home);
    return path;
}

// The prefix line of an npmrc file ("prefix = ~/.npm-global"), quotes removed.
std::optional<QString> npmrcPrefix(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An npmrc is a few lines; a huge file in its place is not read to its end.
    for (int lines = 0; !f.atEnd() && lines < 10000; ++lines) {
        // A line longer than the limit comes back in pieces, and each piece counts towards the
        // 10000, so the bytes read are bounded too.
        const QString line = QString::fromUtf8(f.readLine(4096)).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).trimmed() != QStringLiteral("prefix"))
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // The size test keeps a lone quote, which both starts and ends the value, from being taken
        // for a pair.
        if (value.size() >= 2 &&
            (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        // An empty prefix does not end the search; a later line may still supply one.
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

std::optional<QString> firstExecutable(const QStringList& candidates) {
    for (const QString& path : candidates)
        if (isExecutableFile(path))
            return path;
    return std::nullopt;
}

} // namespace

// The environment wins over the npmrc file, and an empty variable counts as unset. A prefix of
// "~/.npm-global" with home "/home/u" gives "/home/u/.npm-global/bin".
std::optional<QString> npmGlobalBin() {
    std::optional<QString> prefix;
    for (const char* name : {"npm_config_prefix", "NPM_CONFIG_PREFIX"}) {
        const std::optional<QString> value = sys::env().value(QString::fromLatin1(name));
        if (value && !value->isEmpty()) {
            prefix = value;
            break;
        }
    }
    if (!prefix) {
        QString userConfig = sys::env().value(QStringLiteral("NPM_CONFIG_USERCONFIG")).value_or(QString());
        if (userConfig.isEmpty())
            userConfig = sys::env().home() + QStringLiteral("/.npmrc");
        prefix = npmrcPrefix(expandHome(userConfig));
    }
    if (!prefix)
        return std::nullopt;
    const QString expanded = expandHome(*prefix);
    // A relative prefix would point to a different folder for each working directory, so it counts
    // as none.
    if (!QDir::isAbsolutePath(expanded))
        return std::nullopt;
    return QDir::cleanPath(expanded) + QStringLiteral("/bin");
}

// The order is the search order. The npmrc file is read before the lock is taken, and the caller
// gets its own copy to walk without it.
QStringList toolFolders() {
    QStringList folders;
    if (const std::optional<QString> npmBin = npmGlobalBin())
        folders << *npmBin;
    folders << sys::env().home() + QStringLiteral("/.local/bin");
    std::lock_guard hold(foldersLock());
    folders << systemFolders();
    return folders;
}

std::optional<QString> onPath(const QString& name) {
    const QString path = sys::env().value(QStringLiteral("PATH")).value_or(QString());
    QStringList candidates;
    for (const QString& dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir))
            continue; // a relative entry depends on where we happen to run
        candidates << QDir::cleanPath(dir) + QLatin1Char('/') + name;
    }
    return firstExecutable(candidates);
}

// The entries of places.first and places.last are complete paths and are tested as given; only the
// folders between them get the name appended.
std::optional<QString> knownTool(const QString& name, const ToolPlaces& places) {
    QStringList candidates = places.first;
    for (const QString& folder : toolFolders())
        candidates << folder + QLatin1Char('/') + name;
    candidates << places.last;
    return firstExecutable(candidates);
}

std::optional<QString> findTool(const QString& name, const ToolPlaces& places, Lookup how) {
    if (std::optional<QString> known = knownTool(name, places))
        return known;
    if (std::optional<QString> path = onPath(name))
        return path;
    if (how == Lookup::withShell)
        return which(name);
    return std::nullopt;
}

// The old list is kept for the destructor. Nested scopes must end in reverse order, because each
// one puts back the list it found.
SystemFoldersScope::SystemFoldersScope(QStringList folders) {
    std::lock_guard hold(foldersLock());
    previous_ = std::exchange(systemFolders(), std::move(folders));
}

SystemFoldersScope::~SystemFoldersScope() {
    std::lock_guard hold(foldersLock());
    systemFolders() = previous_;
}

} // namespace Proc
