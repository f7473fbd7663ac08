// Where Claude Code lives: its home folder, its command-line tool and its desktop app.
#include "delivery/ClaudeCode.h"

#include "delivery/Process.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// "~/x", "$HOME/x" and "${HOME}/x" as npm expands them in its configuration.
QString expandHome(QString path) {
    const QString home = sys::env().home();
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
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).trimmed() != QStringLiteral("prefix"))
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 &&
            (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

// Where `npm install -g` puts programs when the user moved it: the prefix from npm's
// environment variable or the user's npmrc, followed by "/bin". npm's own default prefix
// is the node installation's (/usr or /usr/local), both known places already.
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
    if (!QDir::isAbsolutePath(expanded))
        return std::nullopt;
    return QDir::cleanPath(expanded) + QStringLiteral("/bin");
}

} // namespace

QString ClaudeDestination::claudeHome() {
    // Claude Code treats an empty CLAUDE_CONFIG_DIR as unset, and so do we: used as it is,
    // it would point every read at the root of the file system.
    if (std::optional<QString> value = sys::env().value(QStringLiteral("CLAUDE_CONFIG_DIR"));
        value && !value->isEmpty())
        return *value;
    return sys::env().home() + QStringLiteral("/.claude");
}

QString ClaudeDestination::desktopSessionsFolder() {
    // The desktop app keeps its data where Linux keeps application settings.
    QString base = sys::env().value(QStringLiteral("XDG_CONFIG_HOME")).value_or(QString());
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = sys::env().home() + QStringLiteral("/.config");
    return base + QStringLiteral("/Claude/claude-code-sessions");
}

std::optional<QString> ClaudeDestination::knownCLI() {
    QStringList candidates;
    if (const std::optional<QString> npmBin = npmGlobalBin())
        candidates << *npmBin + QStringLiteral("/claude");
    candidates << sys::env().home() + QStringLiteral("/.local/bin/claude")
               << QStringLiteral("/usr/local/bin/claude") << QStringLiteral("/usr/bin/claude")
               << claudeHome() + QStringLiteral("/local/claude");
    for (const QString& path : candidates)
        if (Proc::isExecutableFile(path))
            return path;
    return std::nullopt;
}

std::optional<QString> ClaudeDestination::cliOnPath() {
    const QString path = sys::env().value(QStringLiteral("PATH")).value_or(QString());
    for (const QString& dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir))
            continue; // a relative entry depends on where we happen to run
        const QString candidate = QDir::cleanPath(dir) + QStringLiteral("/claude");
        if (Proc::isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QUrl> ClaudeDestination::appURL() {
    if (std::optional<QString> found =
            Platform::current().workspace->appLocation(QStringLiteral("com.anthropic.claudefordesktop")))
        return QUrl::fromLocalFile(*found);
    const QString fallback = QStringLiteral("/Applications/Claude.app");
    if (QFileInfo::exists(fallback))
        return QUrl::fromLocalFile(fallback);
    return std::nullopt;
}

bool ClaudeDestination::isInstalled() const {
    return appURL() || knownCLI() || cliOnPath();
}
