#pragma once
#include "delivery/Destinations.h"
#include "delivery/Process.h"

#include <QString>
#include <QUrl>
#include <optional>

// Codex: threads read from its own SQLite state database, prompts queued with its
// command-line tool and the desktop app woken on the thread, new threads opened through
// its link with the prompt filled in, or, where no application takes the link, started
// with the command-line tool in a terminal.
class CodexDestination : public Destination {
public:
    bool isInstalled() const override;
    QList<AgentThread> threads() override;
    SendOutcome send(const PreparedPrompt& prompt, const AgentThread& thread) override;
    SendOutcome start(const PreparedPrompt& prompt, const PickProject& project, const QString& title,
                      ClaudeOpenIn openIn) override;

    // $CODEX_HOME when set and not empty, else ~/.codex.
    static QString home();
    // The newest state_<n>.sqlite in home(), by number.
    static std::optional<QString> stateDB();
    // codex://threads/new?path=<folder>&prompt=<prompt>, both encoded.
    static std::optional<QUrl> newThreadURL(const QString& folder, const QString& prompt);
    // codex://threads/wake/<thread>, the identifier encoded like the new-thread link.
    static std::optional<QUrl> wakeURL(const QString& threadID);
    // Every character but ASCII letters, digits and "-._~/" as %XX of its UTF-8 bytes.
    static QString encodeLinkText(const QString& text);
    // The terminal start: cd into the folder and exec the tool there with the prompt read
    // from `promptFile` when the script runs.
    static QString newThreadScript(const QString& cli, const QString& folder, const QString& promptFile);

private:
    static std::optional<QString> appLocation();
    // The app's bundled tool, /opt/homebrew/bin, then the common tool folders.
    static Proc::ToolPlaces toolPlaces();
    static std::optional<QString> findTool(Proc::Lookup how);
    static SendOutcome startInTerminal(const PreparedPrompt& prompt, const QString& folder);
    static QList<AgentThread> readThreads();
};
