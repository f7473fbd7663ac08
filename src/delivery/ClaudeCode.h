#pragma once
#include "delivery/Destinations.h"
#include "delivery/Process.h"
#include "delivery/ShellQuote.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

namespace Channel {
class Hub;
}

// Claude Code: sessions of the Claude desktop app and of the `claude` command-line tool,
// read from the files both keep (only ever read), and prompts handed over through the live
// channel, the clipboard with the app's links, or Terminal scripts.
//
// Thread identifiers carry a prefix: "app:" for desktop-app sessions, "term:" for terminal
// sessions (live or recent); `nativeID` is the session identifier Claude Code itself uses.
class ClaudeDestination : public Destination {
public:
    // The desktop app, or the tool in a known place or on $PATH.
    bool isInstalled() const override;
    // Desktop sessions, then live terminal sessions, then recent terminal sessions; not
    // sorted. Never throws: anything unreadable only drops the item it concerns.
    QList<AgentThread> threads() override;
    SendOutcome send(const PreparedPrompt& prompt, const AgentThread& thread) override;
    SendOutcome start(const PreparedPrompt& prompt, const PickProject& project, const QString& title,
                      ClaudeOpenIn openIn) override;

    // ---- Where Claude Code lives

    // $CLAUDE_CONFIG_DIR when set and not empty (used unchanged), else ~/.claude.
    static QString claudeHome();
    // The desktop app's session files: $XDG_CONFIG_HOME/Claude/claude-code-sessions
    // (default ~/.config/Claude/claude-code-sessions).
    static QString desktopSessionsFolder();
    // The first executable "claude" in the known places: the common tool folders
    // (Proc::toolFolders: npm's global bin, ~/.local/bin, /usr/local/bin, /usr/bin), then
    // <claudeHome>/local. No login-shell lookup.
    static std::optional<QString> knownCLI();
    // The first executable "claude" in the folders of $PATH.
    static std::optional<QString> cliOnPath();
    // The desktop app: found by its desktop id, else /Applications/Claude.app when present.
    static std::optional<QUrl> appURL();

    // ---- Reading

    // The readable text of a user message's content (a string, or an array of content
    // blocks whose "text" blocks are joined by line feeds) with wrapped tag blocks removed
    // and trimmed; nothing when empty or when it begins with an unclosed tag. An undefined
    // value stands for no value.
    static std::optional<QString> promptText(const QJsonValue& content);
    // Epoch milliseconds as a JSON number or a whole-string decimal number; nothing for
    // anything else, for 0 and below, and for values no date can hold.
    static std::optional<QDateTime> millis(const QJsonValue& value);

    // Limits of the recent-log scan, which must stay quick with months of history.
    static constexpr qint64 recentSeconds = 1209600; // 14 days
    static constexpr int maxLogsOpened = 150;
    static constexpr qint64 logHeadBytes = 98304;
    // Session files are small; a longer one is no session file and is passed over.
    static constexpr qint64 maxSessionFileBytes = 1024 * 1024;
    static constexpr int maxRecentThreads = 40;
    // A live session never sorts below anything older than this many seconds.
    static constexpr int liveFreshnessSeconds = 60;

    // ---- Delivery

    // Copies the prompt and opens a new desktop-app session with it filled in.
    static SendOutcome newSession(const PreparedPrompt& prompt, const std::optional<QString>& folder);
    // The start script: cd into the folder and exec the tool, titled when the trimmed name
    // is not empty, with the prompt read from `promptFile` when the script runs.
    static QString newSessionScript(const QString& cli, const QString& folder, const QString& name,
                                    const QString& promptFile);
    // The resume script: cd into the folder and exec the tool resuming the session.
    static QString resumeScript(const QString& cli, const QString& folder, const QString& sessionID);
    // "resume-<first 8 characters of the id>.command". The id goes into a file name, so only
    // ASCII letters, digits, "-" and "_" are accepted; anything else (or an empty id) throws
    // DestinationError.
    static QString resumeScriptName(const QString& sessionID);
    // claude://code/continue?session=<id> and claude://code/new?q=…&folder=…&file=…, every
    // value percent-encoded outside a fixed set, so "+" and "&" arrive as typed.
    static std::optional<QUrl> continueURL(const QString& sessionID);
    static std::optional<QUrl> newSessionURL(const QString& prompt, const std::optional<QString>& folder,
                                             const QList<QUrl>& crops);
    static QString shellQuote(const QString& text) { return ::shellQuote(text); }
    // Puts the text on the clipboard on a later turn of the main thread; returns at once.
    static void copy(const QString& text);

    // The hub the destination asks about channel clients; Channel::Hub::shared() unless a
    // test installs one for the life of a HubScope.
    static Channel::Hub& hub();
    class HubScope {
    public:
        explicit HubScope(Channel::Hub& hub);
        ~HubScope();
        HubScope(const HubScope&) = delete;
        HubScope& operator=(const HubScope&) = delete;

    private:
        Channel::Hub* previous_;
    };

private:
    struct DesktopSession {
        AgentThread thread;
        std::optional<QString> cliSessionID;
    };

    static QList<AgentThread> readAll();
    static QList<DesktopSession> desktopThreads();
    static QList<AgentThread> liveTerminalThreads();
    static QList<AgentThread> recentTerminalThreads(const QSet<QString>& excluding);

    static Proc::ToolPlaces toolPlaces();
    // knownCLI, the PATH, then the login shell.
    static std::optional<QString> findTool();
    static void resumeInTerminal(const AgentThread& thread);
    static void startInTerminal(const PreparedPrompt& prompt, const QString& folder, const QString& name);
};
