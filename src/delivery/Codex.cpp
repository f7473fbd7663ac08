#include "delivery/Codex.h"

#include "core/Failures.h"
#include "core/Text.h"
#include "delivery/Process.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

const char* const threadQuery =
    "select t.id, coalesce(nullif(t.name, ''), nullif(t.title, ''), t.preview), t.cwd,\n"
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
    if (std::optional<QString> value = sys::env().value(QStringLiteral("CODEX_HOME")))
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

std::optional<QString> CodexDestination::knownCLI() {
    QStringList candidates;
    if (std::optional<QString> app = appLocation())
        candidates << *app +
                          QStringLiteral("/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex");
    candidates << QStringLiteral("/opt/homebrew/bin/codex") << QStringLiteral("/usr/local/bin/codex")
               << sys::env().home() + QStringLiteral("/.local/bin/codex");
    for (const QString& path : candidates)
        if (Proc::isExecutableFile(path))
            return path;
    return std::nullopt;
}

bool CodexDestination::isInstalled() const {
    return appLocation() || knownCLI();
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

SendOutcome CodexDestination::send(const PreparedPrompt& prompt, const AgentThread& thread) {
    std::optional<QString> tool = knownCLI();
    if (!tool)
        tool = Proc::which(QStringLiteral("codex"));
    if (!tool)
        throw DestinationError(
            QStringLiteral("Can't find Codex's command-line tool. Is the ChatGPT app installed?"));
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
                         e.message());
        }
    }
    return SendOutcome::sent();
}

SendOutcome CodexDestination::start(const PreparedPrompt& prompt, const PickProject& project, const QString&,
                                    ClaudeOpenIn) {
    const std::optional<QUrl> link = newThreadURL(project.path, prompt.prompt);
    if (!link)
        throw DestinationError(QStringLiteral("Can't make the Codex link."));
    Proc::open(*link, true);
    return SendOutcome::opened(
        QStringLiteral("Opened in Codex with the prompt filled in. Press Return there to send."));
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
