// Claude Code's thread lists: the desktop app's session files, the live session files of
// running command-line sessions and the heads of recent session logs. Only ever read.
#include "delivery/ClaudeCode.h"

#include "core/Text.h"
#include "delivery/Channel.h"
#include "delivery/Kestrel.h"
#include "delivery/Process.h"
#include "delivery/TagBlocks.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<Channel::Hub*> hubOverride{nullptr};

// Entry names of a folder, hidden ones included, in the order the file system gives them.
// A folder that cannot be listed (or a file) lists nothing.
QStringList listNames(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Unsorted);
}

// The file's top-level JSON object; nothing when it cannot be read or holds anything else.
// Only a regular file of session-file size is read: a FIFO or a device planted among the
// session files must not hold up the list.
std::optional<QJsonObject> readObject(const QString& path) {
    const platform::files::ReadResult file =
        platform::files::readWhole(path, ClaudeDestination::maxSessionFileBytes);
    if (!file.ok())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.data);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QString> stringMember(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Whether a string member, when present as a string, has the expected value; a missing or
// non-string member passes.
bool passesIfString(const QJsonObject& object, const QString& key, const QString& expected) {
    const std::optional<QString> value = stringMember(object, key);
    return !value || *value == expected;
}

// Signal 0 tests for the process without touching it; EPERM is a process of another user.
bool isAlive(qint32 pid) {
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The title of a terminal session: the listed title, else the folder's last component,
// else the tool's name.
QString terminalTitle(const QString& title, const std::optional<QString>& folder) {
    const QString listed = listTitle(title, 90);
    if (!listed.isEmpty())
        return listed;
    return folder ? lastPathComponent(*folder) : QStringLiteral("Claude Code");
}

AgentThread claudeThread(const QString& prefix, const QString& sessionID,
                         const std::optional<QString>& folder) {
    AgentThread thread;
    thread.id = prefix + sessionID;
    thread.app = AppID::claude;
    thread.nativeID = sessionID;
    thread.folder = folder;
    thread.subtitle = folder ? lastPathComponent(*folder) : QString();
    return thread;
}

QDateTime fromTimespec(const timespec& t) {
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

struct LogCandidate {
    QString path;
    QString sessionID;
    QDateTime modified;
};

// Every "<id>.jsonl" one folder below `projects`, with its modification date from the
// listing itself (one stat per entry, no open).
std::vector<LogCandidate> listLogs(const QString& projects, const QSet<QString>& excluding,
                                   const QDateTime& cutoff) {
    std::vector<LogCandidate> out;
    for (const QString& project : listNames(projects)) {
        const QString folder = projects + QLatin1Char('/') + project;
        DIR* dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            continue;
        const int dirFD = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            static const QString extension = QStringLiteral(".jsonl");
            if (!name.endsWith(extension) || name.size() == extension.size())
                continue;
            const QString sessionID = name.left(name.size() - extension.size());
            if (excluding.contains(sessionID))
                continue;
            struct stat info;
            if (::fstatat(dirFD, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
                continue;
            const QDateTime modified = fromTimespec(info.st_mtim);
            if (modified > cutoff)
                out.push_back({folder + QLatin1Char('/') + name, sessionID, modified});
        }
        ::closedir(dir);
    }
    return out;
}

// At most `limit` bytes from the start of a regular file; empty when it cannot be read.
QByteArray readHead(const QString& path, qint64 limit) {
    platform::files::ReadResult head = platform::files::readHead(path, limit);
    return head.ok() ? std::move(head.data) : QByteArray();
}

// What a log's head says about its session.
struct LogSummary {
    std::optional<QString> entrypoint;
    std::optional<QString> folder;
    std::optional<QString> title;
    std::optional<QString> firstPrompt;
};

LogSummary summarize(const QByteArray& head) {
    LogSummary s;
    // Decoded with replacement first: a character cut at the end of the head is replaced,
    // and the cut last line simply fails to parse.
    const QString text = QString::fromUtf8(head);
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        if (!doc.isObject())
            continue;
        const QJsonObject record = doc.object();
        if (!s.entrypoint)
            s.entrypoint = stringMember(record, QStringLiteral("entrypoint"));
        if (!s.folder)
            s.folder = stringMember(record, QStringLiteral("cwd"));
        const std::optional<QString> type = stringMember(record, QStringLiteral("type"));
        if (!type)
            continue;
        if (*type == QStringLiteral("custom-title")) {
            if (std::optional<QString> title = stringMember(record, QStringLiteral("customTitle")))
                s.title = title; // the user's own title wins over everything
        } else if (*type == QStringLiteral("ai-title")) {
            if (!s.title)
                s.title = stringMember(record, QStringLiteral("aiTitle"));
        } else if (*type == QStringLiteral("summary")) {
            if (!s.title)
                s.title = stringMember(record, QStringLiteral("summary"));
        } else if (*type == QStringLiteral("user")) {
            const QJsonValue message = record.value(QStringLiteral("message"));
            const bool isMeta = record.value(QStringLiteral("isMeta")) == QJsonValue(true);
            if (!s.firstPrompt && !isMeta && message.isObject())
                s.firstPrompt =
                    ClaudeDestination::promptText(message.toObject().value(QStringLiteral("content")));
        }
    }
    return s;
}

} // namespace

Channel::Hub& ClaudeDestination::hub() {
    if (Channel::Hub* hub = hubOverride.load())
        return *hub;
    return Channel::Hub::shared();
}

ClaudeDestination::HubScope::HubScope(Channel::Hub& hub) : previous_(hubOverride.exchange(&hub)) {}

ClaudeDestination::HubScope::~HubScope() {
    hubOverride.store(previous_);
}

// ---- Reading

std::optional<QString> ClaudeDestination::promptText(const QJsonValue& content) {
    QString text;
    if (content.isString()) {
        text = content.toString();
    } else if (content.isArray()) {
        QStringList pieces;
        for (const QJsonValue& block : content.toArray()) {
            if (!block.isObject())
                return std::nullopt;
            const QJsonObject object = block.toObject();
            const QJsonValue blockText = object.value(QStringLiteral("text"));
            if (object.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("text")) &&
                blockText.isString())
                pieces.append(blockText.toString());
        }
        text = pieces.join(QLatin1Char('\n'));
    } else {
        return std::nullopt;
    }
    // The tool wraps commands, reminders and the like in tag blocks; they are not the
    // user's words.
    text = removeTagBlocks(text).trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('<')))
        return std::nullopt;
    return text;
}

std::optional<QDateTime> ClaudeDestination::millis(const QJsonValue& value) {
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        const QString text = value.toString();
        // The whole string must be the number: no blanks around it.
        if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
            return std::nullopt;
        bool ok = false;
        number = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The latest time an ECMAScript date holds; beyond it no writer of these files means a date.
    constexpr double latest = 8.64e15;
    if (!(number > 0) || !std::isfinite(number) || number > latest)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(number)), Qt::UTC);
}

QList<AgentThread> ClaudeDestination::threads() {
    return readAll();
}

QList<AgentThread> ClaudeDestination::readAll() {
    const QList<DesktopSession> desktop = desktopThreads();
    const QList<AgentThread> live = liveTerminalThreads();
    QSet<QString> excluding;
    for (const AgentThread& thread : live)
        excluding.insert(thread.nativeID);
    for (const DesktopSession& session : desktop)
        if (session.cliSessionID)
            excluding.insert(*session.cliSessionID);

    QList<AgentThread> all;
    for (const DesktopSession& session : desktop)
        all.append(session.thread);
    all.append(live);
    all.append(recentTerminalThreads(excluding));
    return all;
}

QList<ClaudeDestination::DesktopSession> ClaudeDestination::desktopThreads() {
    QList<DesktopSession> out;
    const QString base = desktopSessionsFolder();
    for (const QString& first : listNames(base)) {
        const QString level1 = base + QLatin1Char('/') + first;
        for (const QString& second : listNames(level1)) {
            const QString level2 = level1 + QLatin1Char('/') + second;
            for (const QString& name : listNames(level2)) {
                if (!name.startsWith(QStringLiteral("local_")) || !name.endsWith(QStringLiteral(".json")))
                    continue;
                const std::optional<QJsonObject> object = readObject(level2 + QLatin1Char('/') + name);
                if (!object)
                    continue;
                const std::optional<QString> sessionID = stringMember(*object, QStringLiteral("sessionId"));
                if (!sessionID)
                    continue;
                AgentThread thread = claudeThread(QStringLiteral("app:"), *sessionID,
                                                  stringMember(*object, QStringLiteral("cwd")));
                thread.title =
                    listTitle(stringMember(*object, QStringLiteral("title")).value_or(QString()), 90);
                if (thread.title.isEmpty())
                    thread.title = QStringLiteral("Untitled session");
                thread.updated = millis(object->value(QStringLiteral("lastActivityAt")))
                                     .value_or(millis(object->value(QStringLiteral("createdAt")))
                                                   .value_or(KestrelThread::distantPast()));
                thread.isSettled = object->value(QStringLiteral("isArchived")).toBool(false);
                thread.source = AgentThread::Source::app;
                out.append({thread, stringMember(*object, QStringLiteral("cliSessionId"))});
            }
        }
    }
    return out;
}

QList<AgentThread> ClaudeDestination::liveTerminalThreads() {
    QList<AgentThread> out;
    const QString folder = claudeHome() + QStringLiteral("/sessions");
    const QDateTime now = sys::clock().now();
    for (const QString& name : listNames(folder)) {
        if (!name.endsWith(QStringLiteral(".json")))
            continue;
        const std::optional<QJsonObject> object = readObject(folder + QLatin1Char('/') + name);
        if (!object)
            continue;
        // Another program wrote this number: only a whole number in the range of a process
        // id is one (a fraction or a huge value must not signal some other process).
        const std::optional<qint32> pid = Channel::pidFrom(object->value(QStringLiteral("pid")));
        const std::optional<QString> sessionID = stringMember(*object, QStringLiteral("sessionId"));
        if (!pid || !sessionID)
            continue;
        if (!passesIfString(*object, QStringLiteral("entrypoint"), QStringLiteral("cli")) ||
            !passesIfString(*object, QStringLiteral("kind"), QStringLiteral("interactive")))
            continue;
        if (!isAlive(*pid))
            continue;

        const std::optional<QString> cwd = stringMember(*object, QStringLiteral("cwd"));
        AgentThread thread = claudeThread(QStringLiteral("term:"), *sessionID, cwd);
        thread.title = terminalTitle(stringMember(*object, QStringLiteral("name")).value_or(QString()), cwd);
        std::optional<QDateTime> activity = millis(object->value(QStringLiteral("updatedAt")));
        if (!activity)
            activity = millis(object->value(QStringLiteral("statusUpdatedAt")));
        if (!activity)
            activity = millis(object->value(QStringLiteral("startedAt")));
        const QDateTime freshest = now.addSecs(-liveFreshnessSeconds);
        thread.updated = activity.value_or(now) < freshest ? freshest : activity.value_or(now);
        thread.isRunning = stringMember(*object, QStringLiteral("status")) == QStringLiteral("busy");
        thread.source = AgentThread::Source::terminal;
        thread.pid = pid;
        thread.canSendDirectly = hub().canSend(*pid) && Channel::sessionLoadsChannel(*pid);
        out.append(thread);
    }
    return out;
}

QList<AgentThread> ClaudeDestination::recentTerminalThreads(const QSet<QString>& excluding) {
    const QDateTime cutoff = sys::clock().now().addSecs(-recentSeconds);
    std::vector<LogCandidate> candidates =
        listLogs(claudeHome() + QStringLiteral("/projects"), excluding, cutoff);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const LogCandidate& a, const LogCandidate& b) { return a.modified > b.modified; });
    if (candidates.size() > size_t(maxLogsOpened))
        candidates.resize(size_t(maxLogsOpened));

    QList<AgentThread> out;
    for (const LogCandidate& log : candidates) {
        const QByteArray head = readHead(log.path, logHeadBytes);
        if (head.isEmpty())
            continue;
        const LogSummary summary = summarize(head);
        if (summary.entrypoint != QStringLiteral("cli"))
            continue;
        AgentThread thread = claudeThread(QStringLiteral("term:"), log.sessionID, summary.folder);
        // A title record wins even when it is blank; only without one does the first
        // prompt name the session.
        thread.title = terminalTitle(summary.title ? *summary.title : summary.firstPrompt.value_or(QString()),
                                     summary.folder);
        thread.updated = log.modified;
        thread.source = AgentThread::Source::terminal;
        out.append(thread);
        if (out.size() >= maxRecentThreads)
            break;
    }
    return out;
}
