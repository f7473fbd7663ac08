#pragma once
#include "core/Agents.h"

#include <QList>
#include <QString>
#include <memory>

class Prefs;

// ---------------------------------------------------------------------------------------
// An agent application. The calls are synchronous and may block on files, databases and
// child processes: callers run threads(), send() and start() off the main thread and
// publish the result on it. Failures a user must see are thrown as DestinationError (or
// Kestrel::CLIError); other errors pass through unchanged. Implementations hold no state
// and may be called from any thread.
class Destination {
public:
    virtual ~Destination() = default;

    // The application or its command-line tool is present on this machine.
    virtual bool isInstalled() const = 0;
    // The application's threads, in any order.
    virtual QList<AgentThread> threads() = 0;
    // Delivers the prompt into an existing thread.
    virtual SendOutcome send(const PreparedPrompt& prompt, const AgentThread& thread) = 0;
    // Starts a new thread in the project with the prompt as its first message. `title` may
    // be empty; `openIn` matters to Claude Code only.
    virtual SendOutcome start(const PreparedPrompt& prompt, const PickProject& project, const QString& title,
                              ClaudeOpenIn openIn) = 0;
};

// The one table from AppID to its destination. Every caller (the installed check, the
// thread store, the send, the harness) goes through forApp().
//
// Every application's own destination is the built-in entry (Destinations.cpp); tests
// install fakes with Destinations::Scope. Replacing an entry while a call on the old
// one is running is not supported; do it at start-up or in a test.
namespace Destinations {
Destination& forApp(AppID app);
// Makes `destination` the entry for `app`; nullptr puts the built-in entry back.
void install(AppID app, std::shared_ptr<Destination> destination);

// Asks every application's destination whether it is installed and hands the answer to
// `prefs`, which publishes only a real change.
void checkInstalled(Prefs& prefs);

// Writes one of our terminal scripts (executable and, like everything in the feedback
// root, the owner's only) and hands it to a terminal; "Can't open <path>." when none takes it.
void runTerminalScript(const QString& path, const QString& text);

// Installs a destination for the life of the scope and restores the previous entry.
class Scope {
public:
    Scope(AppID app, std::shared_ptr<Destination> destination);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    AppID app_;
    std::shared_ptr<Destination> previous_;
};
} // namespace Destinations
