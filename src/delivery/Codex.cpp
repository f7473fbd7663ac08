#include "delivery/Codex.h"

#include "core/Failures.h"
#include "core/Sender.h"
#include "core/Text.h"
#include "delivery/Process.h"
#include "delivery/ShellQuote.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// The title column is cut in the query: a preview can run to megabytes, and the sort
// would carry all of it. The title is the first line after any leading line breaks, cut
// to 90 characters, so the line breaks listTitle skips go first and what is left is cut
// at 4096 code points, far more than 90 characters take whatever they are made of.
const char* const threadQuery =
    "select t.id, substr(ltrim(coalesce(nullif(t.name, ''), nullif(t.title, ''), t.preview),\n"
    "                          char(10, 11, 12, 13, 133, 8232, 8233)), 1, 4096), t.cwd,\n"
    "       coalesce(nullif(t.recency_at_ms, 0), t.updated_at_ms, t.updated_at * 1000), t.archived, p.name\n"
    "from threads t left join projects p on p.id = t.project_id\n"
    "where t.preview <> '' and t.attached_thread_parent_id is null\n"
    "  and t.source in ('cli', 'vscode', '{\"custom\":\"atlas\"}', '{\"custom\":\"chatgpt\"}')\n"
    "order by 4 desc limit 400";

// The number in "state_<n>.sqlite": decimal digits with an optional sign.
std::optional<qint64> stateNumber(const QString& name) {
    static const QString prefix = QStringLiteral("state_");
    static const QString suffix = QStringLiteral(".sqlite");
    if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() <= prefix.size() + suffix.size())
        return std::nullopt;
    const QString middle = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    qsizetype i = (middle.startsWith(QLatin1Char('+')) || middle.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (i == middle.size())
        return std::nullopt;
    for (; i < middle.size(); ++i)
        if (middle[i] < QLatin1Char('0') || middle[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 n = middle.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

std::optional<QUrl> strictURL(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

QString CodexDestination::home() {
    // The Codex tool reads an empty CODEX_HOME as unset; used as it is, the current folder
    // would be listed and "/state_<n>.sqlite" opened.
    if (std::optional<QString> value = sys::env().value(QStringLiteral("CODEX_HOME"));
        value && !value->isEmpty())
        return *value;
    return sys::env().home() + QStringLiteral("/.codex");
}

std::optional<QString> CodexDestination::appLocation() {
    if (std::optional<QString> found =
            Platform::current().workspace->appLocation(QStringLiteral("com.openai.codex")))
        return found;
    const QString fallback = QStringLiteral("/Applications/ChatGPT.app");
    if (QFileInfo::exists(fallback))
        return fallback;
    return std::nullopt;
}

Proc::ToolPlaces CodexDestination::toolPlaces() {
    Proc::ToolPlaces places;
    if (std::optional<QString> app = appLocation())
        places.first << *app +
                            QStringLiteral("/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex");
    places.first << QStringLiteral("/opt/homebrew/bin/codex");
    return places;
}

std::optional<QString> CodexDestination::findTool(Proc::Lookup how) {
    return Proc::findTool(QStringLiteral("codex"), toolPlaces(), how);
}

bool CodexDestination::isInstalled() const {
    return appLocation() || findTool(Proc::Lookup::withoutShell);
}

std::optional<QString> CodexDestination::stateDB() {
    const QString folder = home();
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    std::optional<qint64> best;
    QString bestName;
    for (const QString& name : names) {
        const std::optional<qint64> n = stateNumber(name);
        if (n && (!best || *n > *best)) {
            best = n;
            bestName = name;
        }
    }
    if (!best)
        return std::nullopt;
    return folder + QLatin1Char('/') + bestName;
}

QList<AgentThread> CodexDestination::readThreads() {
    const std::optional<QString> path = stateDB();
    if (!path)
        throw DestinationError(QStringLiteral("No Codex threads yet."));
    ReadOnlyDB::Connection db = ReadOnlyDB::open(*path);
    auto unreadable = [&] {
        return DestinationError(QStringLiteral("Can't read ") + *path + QStringLiteral(": ") +
                                ReadOnlyDB::errorMessage(db.get()) + QStringLiteral("."));
    };

    ReadOnlyDB::Statement stmt(db.get(), threadQuery);
    if (!stmt.isPrepared()) {
        // A missing table or column is a changed schema; a locked or damaged file is not.
        if (ReadOnlyDB::isSchemaError(stmt.prepareResult()))
            throw DestinationError(QStringLiteral("Codex's thread table has changed: ") +
                                   ReadOnlyDB::errorMessage(db.get()));
        throw unreadable();
    }

    QList<AgentThread> threads;
    while (stmt.next()) {
        AgentThread thread;
        thread.id = stmt.text(0);
        thread.nativeID = thread.id;
        thread.app = AppID::codex;
        thread.title = listTitle(stmt.text(1), 90);
        if (thread.title.isEmpty())
            thread.title = QStringLiteral("Untitled thread");
        const QString cwd = stmt.text(2);
        if (!cwd.isEmpty())
            thread.folder = cwd;
        thread.updated = QDateTime::fromMSecsSinceEpoch(stmt.int64(3), Qt::UTC);
        thread.isSettled = stmt.integer(4) != 0;
        const QString project = stmt.text(5);
        thread.subtitle = project.isEmpty() ? lastPathComponent(cwd) : project;
        threads.append(thread);
    }
    // A step that stops on an error (still locked after the timeout, a damaged page)
    // must not pass for a shorter list.
    if (stmt.stepResult() != SQLITE_DONE)
        throw unreadable();
    return threads;
}

QList<AgentThread> CodexDestination::threads() {
    return readThreads();
}

namespace {

const QString missingTool =
    QStringLiteral("Can't find Codex's command-line tool. Is the codex command installed?");

} // namespace

SendOutcome CodexDestination::send(const PreparedPrompt& prompt, const AgentThread& thread) {
    Proc::checkNotAnOption(QStringLiteral("codex"), thread.nativeID);
    const std::optional<QString> tool = findTool(Proc::Lookup::withShell);
    if (!tool)
        throw DestinationError(missingTool);
    Proc::runSync(*tool,
                  {QStringLiteral("queue"), QStringLiteral("--thread"), thread.nativeID,
                   QStringLiteral("--message"), prompt.prompt},
                  std::nullopt, QStringLiteral("codex"));
    // The message is queued: it is sent, whatever the wake does. The wake only brings the
    // app's view to the thread; reporting its failure as a failed send would have the user
    // send the message a second time.
    if (std::optional<QUrl> wake = wakeURL(thread.nativeID)) {
        try {
            Proc::open(*wake, false);
        } catch (const UserFacingError& e) {
            sys::logLine(QStringLiteral("Codex: the message is queued, but the wake link did not open: ") +
                             e.message(),
                         platform::LogLevel::warning);
        }
    }
    return SendOutcome::sent();
}

QString CodexDestination::newThreadScript(const QString& cli, const QString& folder,
                                          const QString& promptFile) {
    // The shell reads the prompt when the script runs, as one argument; "--" keeps a
    // prompt that begins with "-" from reading as an option.
    return QStringLiteral("#!/bin/sh\ncd ") + shellQuote(folder) + QStringLiteral(" && exec ") +
           shellQuote(cli) + QStringLiteral(" -C ") + shellQuote(folder) + QStringLiteral(" -- \"$(cat ") +
           shellQuote(promptFile) + QStringLiteral(")\"\n");
}

SendOutcome CodexDestination::start(const PreparedPrompt& prompt, const PickProject& project, const QString&,
                                    ClaudeOpenIn) {
    // Without the desktop app nothing takes codex:// links (the usual case on Linux): the
    // thread starts in a terminal with the command-line tool instead.
    if (!Platform::current().workspace->handlesScheme(QStringLiteral("codex")))
        return startInTerminal(prompt, project.path);
    const std::optional<QUrl> link = newThreadURL(project.path, prompt.prompt);
    if (!link)
        throw DestinationError(QStringLiteral("Can't make the Codex link."));
    Proc::open(*link, true);
    return SendOutcome::opened(
        QStringLiteral("Opened in Codex with the prompt filled in. Press Return there to send."));
}

SendOutcome CodexDestination::startInTerminal(const PreparedPrompt& prompt, const QString& folder) {
    // The shell drops the prompt's trailing line feeds; one longer than Linux passes as an
    // argument would only fail in the terminal, after the start was reported.
    QByteArray promptBytes = prompt.prompt.toUtf8();
    while (promptBytes.endsWith('\n'))
        promptBytes.chop(1);
    Proc::checkArgumentSize(QStringLiteral("codex"), promptBytes.size());
    const std::optional<QString> tool = findTool(Proc::Lookup::withShell);
    if (!tool)
        throw DestinationError(missingTool);
    const QString feedback = prompt.folder.toLocalFile();
    const QString script = feedback + QStringLiteral("/start.command");
    Destinations::runTerminalScript(script,
                                    newThreadScript(*tool, folder, feedback + QStringLiteral("/prompt.md")));
    return SendOutcome::opened(QStringLiteral("Started in Terminal."));
}

QString CodexDestination::encodeLinkText(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const unsigned char byte : text.toUtf8()) {
        const bool allowed = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                             (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                             byte == '~' || byte == '/';
        if (allowed) {
            out.append(QLatin1Char(char(byte)));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[byte >> 4]));
            out.append(QLatin1Char(hex[byte & 0xF]));
        }
    }
    return out;
}

std::optional<QUrl> CodexDestination::newThreadURL(const QString& folder, const QString& prompt) {
    return strictURL(QStringLiteral("codex://threads/new?path=") + encodeLinkText(folder) +
                     QStringLiteral("&prompt=") + encodeLinkText(prompt));
}

std::optional<QUrl> CodexDestination::wakeURL(const QString& threadID) {
    return strictURL(QStringLiteral("codex://threads/wake/") + encodeLinkText(threadID));
}
