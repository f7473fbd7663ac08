#pragma once
#include "delivery/Destinations.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A thread as `kestrel thread list --json` prints it.
struct KestrelThread {
    QString threadId{};
    QString projectId{};
    QString title{};
    std::optional<QString> status{};
    QString updatedAt{};
    std::optional<bool> settled{};
    std::optional<QString> parentThreadId{};
    // Filled in after decoding.
    QString projectTitle{};
    QDateTime updated = distantPast();

    bool operator==(const KestrelThread&) const = default;

    // The oldest possible time: what a malformed updatedAt sorts as.
    static QDateTime distantPast();
    // An internet date and time ("2024-05-01T09:30:00.250Z", fractional seconds optional),
    // or distantPast().
    static QDateTime parseTime(const QString& text);
    // Decodes the tool's JSON array; a missing required key or a value of the wrong type
    // fails the whole list (Kestrel::CLIError). Unknown keys are ignored.
    static QList<KestrelThread> decodeList(const QByteArray& json);
};
size_t qHash(const KestrelThread& thread, size_t seed = 0) noexcept;

// Kestrel Code, reached through its command-line tool (in $KESTRELCODE_HOME/bin, or where
// Linux installs put tools), plus a read-only look at its project database.
namespace Kestrel {

struct Project {
    QString id{};
    QString title{};
    QString root{}; // the workspace folder
    bool operator==(const Project&) const = default;
};

// $KESTRELCODE_HOME (even when empty), else ~/.kestrel.
QString home();
// <home>/bin/kestrel, where Kestrel Code installs its tool.
QString installedPath();
// The tool: installedPath(), else where Linux installs put command-line tools (npm's
// global bin, ~/.local/bin, /usr/local/bin, /usr/bin, the PATH); no login shell.
std::optional<QString> findTool();
// The tool a run starts: findTool(), else the login shell's answer, else installedPath().
QString toolPath();
QString databasePath();

// The projects, most recently updated first. Throws Kestrel::CLIError.
QList<Project> projects();
// The project's threads with projectTitle and updated filled in.
QList<KestrelThread> threads(const Project& project);
// Hands `text` to the thread on the tool's standard input.
void send(const QString& text, const QString& threadID);
// thread start [--title <trimmed title>] <project> -
QStringList startArgs(const QString& project, const QString& title);
// Starts a thread in the project (registering the folder first when Kestrel Code does
// not know it) with `text` as its first message.
void start(const QString& text, const PickProject& project, const QString& title);

} // namespace Kestrel

class KestrelDestination : public Destination {
public:
    bool isInstalled() const override;
    QList<AgentThread> threads() override;
    SendOutcome send(const PreparedPrompt& prompt, const AgentThread& thread) override;
    SendOutcome start(const PreparedPrompt& prompt, const PickProject& project, const QString& title,
                      ClaudeOpenIn openIn) override;
};
