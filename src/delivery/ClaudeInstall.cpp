// Where Claude Code lives: its home folder, its command-line tool and its desktop app.
#include "delivery/ClaudeCode.h"

#include "delivery/Process.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>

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

Proc::ToolPlaces ClaudeDestination::toolPlaces() {
    // The old local install under Claude Code's home comes after the common folders.
    return {.last = {claudeHome() + QStringLiteral("/local/claude")}};
}

std::optional<QString> ClaudeDestination::knownCLI() {
    return Proc::knownTool(QStringLiteral("claude"), toolPlaces());
}

std::optional<QString> ClaudeDestination::cliOnPath() {
    return Proc::onPath(QStringLiteral("claude"));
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
