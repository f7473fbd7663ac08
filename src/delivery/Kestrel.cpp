/*
 * Reads Kestrel Code's projects straight from its SQLite database, but lists, sends and starts
 * threads by running its command-line tool. KestrelDestination adapts both to the common
 * interface: threads() reads the projects first, then runs the tool once per project and converts
 * the decoded JSON. A new thread needs a project argument, which comes from the caller, from a
 * known root that contains the folder, or from registering the folder. Prompts are handed over
 * apart from the tool's arguments.
 */
#include "delivery/Kestrel.h"

#include "core/Failures.h"
#include "delivery/Process.h"
#include "platform/Environment.h"
#include "platform/Platform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <sqlite3.h>
#include <thread>
#include <vector>

// ---- KestrelThread

QDateTime KestrelThread::distantPast() {
    // Stands in for a time that cannot be read. Year 1 sorts such a thread as older than those
    // with real times, and the list is kept.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QDateTime KestrelThread::parseTime(const QString& text) {
    // Date, "T", time, optional fraction, and a zone: "Z" or an offset.
    static const QRegularExpression internetTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    // The pattern is stricter than Qt's ISO parser, which takes a time without a zone as local
    // time. "2024-05-01T10:00:00" therefore gives distantPast() instead of an instant that shifts
    // with the machine.
    if (!internetTime.match(text).hasMatch())
        return distantPast();
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The pattern checks the shape only: "2024-13-01T00:00:00Z" passes it, but month 13 makes the
    // parsed value invalid.
    return parsed.isValid() ? parsed : distantPast();
}

namespace {

[[noreturn]] void badList(const QString& why) {
    throw Kestrel::CLIError(QStringLiteral("Kestrel Code's thread list is not the expected JSON: ") + why +
                            QStringLiteral("."));
}

// A JSON null is reported as "not text", since only an absent key is undefined.
QString requiredText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        badList(QStringLiteral("\"%1\" is %2")
                    .arg(QLatin1String(key),
                         value.isUndefined() ? QStringLiteral("missing") : QStringLiteral("not text")));
    return value.toString();
}

// Absent and null both read as nothing; a value of any type but `type` fails the list.
std::optional<QJsonValue> optionalValue(const QJsonObject& object, const char* key, QJsonValue::Type type,
                                        const char* typeName) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.type() != type)
        badList(QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(typeName)));
    return value;
}

std::optional<QString> optionalText(const QJsonObject& object, const char* key) {
    const auto value = optionalValue(object, key, QJsonValue::String, "text");
    return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

std::optional<bool> optionalFlag(const QJsonObject& object, const char* key) {
    const auto value = optionalValue(object, key, QJsonValue::Bool, "a flag");
    return value ? std::optional<bool>(value->toBool()) : std::nullopt;
}

} // namespace

// All or nothing: one malformed entry throws and discards the entries already decoded.
// projectTitle and updated are not in the JSON; Kestrel::threads() fills them in afterwards.
QList<KestrelThread> KestrelThread::decodeList(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        badList(error.errorString());
    if (!doc.isArray())
        badList(QStringLiteral("not a list"));
    QList<KestrelThread> out;
    for (const QJsonValue& item : doc.array()) {
        if (!item.isObject())
            badList(QStringLiteral("an entry is not an object"));
        const QJsonObject object = item.toObject();
        KestrelThread thread;
        thread.threadId = requiredText(object, "threadId");
        thread.projectId = requiredText(object, "projectId");
        thread.title = requiredText(object, "title");
        thread.status = optionalText(object, "status");
        thread.updatedAt = requiredText(object, "updatedAt");
        thread.settled = optionalFlag(object, "settled");
        thread.parentThreadId = optionalText(object, "parentThreadId");
        out.append(thread);
    }
    return out;
}

// Each optional goes in as its value and a presence flag, so an absent status and an empty one
// feed different input to the hash, as do an absent and a false settled. Threads that compare
// equal must hash alike, so a field belongs here only if equality looks at it too.
size_t qHash(const KestrelThread& t, size_t seed) noexcept {
    return qHashMulti(seed, t.threadId, t.projectId, t.title, t.status.value_or(QString()),
                      t.status.has_value(), t.updatedAt, t.settled.value_or(false), t.settled.has_value(),
                      t.parentThreadId.value_or(QString()), t.parentThreadId.has_value(), t.projectTitle,
                      t.updated.toMSecsSinceEpoch());
}

// ---- Kestrel

namespace Kestrel {

namespace {

const QString label = QStringLiteral("kestrel");

QString withoutTrailingSlashes(QString path) {
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The folder is the root or lies inside it. Empty roots match nothing; a trailing "/"
// on either side does not matter.
bool isInside(const QString& path, const QString& root) {
    if (root.isEmpty())
        return false;
    const QString r = withoutTrailingSlashes(root);
    const QString p = withoutTrailingSlashes(path);
    // The added "/" keeps siblings apart: "/a/bc" is not inside "/a/b", while "/a/b/c" is. A root
    // of "/" is trimmed to nothing, so the prefix becomes "/" and every absolute path matches. The
    // comparison is textual: links and ".." are not resolved.
    return p == r || p.startsWith(r + QLatin1Char('/'));
}

} // namespace

QString home() {
    if (std::optional<QString> value = sys::env().value(QStringLiteral("KESTRELCODE_HOME")))
        return *value;
    return sys::env().home() + QStringLiteral("/.kestrel");
}

QString installedPath() {
    return home() + QStringLiteral("/bin/kestrel");
}

// Answers the installed check: it leaves the shell out of the lookup and reports absence, where
// toolPath() falls back to a path.
std::optional<QString> findTool() {
    return Proc::findTool(QStringLiteral("kestrel"), {.first = {installedPath()}},
                          Proc::Lookup::withoutShell);
}

QString toolPath() {
    // Where Kestrel Code installs it unless it lives elsewhere; a run of a tool found
    // nowhere fails with the launch error for its own place.
    if (std::optional<QString> found =
            Proc::findTool(QStringLiteral("kestrel"), {.first = {installedPath()}}, Proc::Lookup::withShell))
        return *found;
    return installedPath();
}

QString databasePath() {
    return home() + QStringLiteral("/userdata/statev2.sqlite");
}

// Most recently updated first. start() relies on this order when several roots contain the folder.
QList<Project> projects() {
    const QString path = databasePath();
    auto unreadable = [&](const QString& detail) {
        return CLIError(QStringLiteral("Can't read Kestrel Code's projects at ") + path + detail +
                        QStringLiteral("."));
    };
    if (!ReadOnlyDB::isDatabaseFile(path))
        throw unreadable(QString());
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed;
        // closing a null one does nothing.
        sqlite3_close(raw);
        throw unreadable(QString());
    }
    ReadOnlyDB::Connection db(raw);
    // Kestrel Code may be writing at the same moment, so a locked database is retried for up to
    // two seconds before it counts as an error.
    sqlite3_busy_timeout(raw, 2000);

    ReadOnlyDB::Statement stmt(raw,
                               "select project_id, title, workspace_root from projection_projects "
                               "where deleted_at is null and archived_at is null order by updated_at desc");
    if (!stmt.isPrepared()) {
        // Only a missing table or column means the schema changed; a file still locked after
        // the timeout, or damaged, is a read failure.
        if (ReadOnlyDB::isSchemaError(stmt.prepareResult()))
            throw CLIError(QStringLiteral("Kestrel Code's project table has changed: ") +
                           ReadOnlyDB::errorMessage(raw));
        throw unreadable(QStringLiteral(": ") + ReadOnlyDB::errorMessage(raw));
    }
    QList<Project> out;
    while (stmt.next())
        out.append(Project{stmt.text(0), stmt.text(1), stmt.text(2)});
    // next() ends the loop on an error as well as after the last row. Without this check a read
    // that broke off halfway would pass for a complete, shorter list.
    if (stmt.stepResult() != SQLITE_DONE)
        throw unreadable(QStringLiteral(": ") + ReadOnlyDB::errorMessage(raw));
    return out;
}

// The tool's output names projects by identifier only, so the title is copied from the project
// passed in, and the text time is parsed here for sorting.
QList<KestrelThread> threads(const Project& project) {
    Proc::checkNotAnOption(label, project.id);
    const QByteArray output =
        Proc::runSync(toolPath(),
                      {QStringLiteral("thread"), QStringLiteral("list"), QStringLiteral("--project"),
                       project.id, QStringLiteral("--json")},
                      std::nullopt, label);
    QList<KestrelThread> list = KestrelThread::decodeList(output);
    for (KestrelThread& thread : list) {
        thread.projectTitle = project.title;
        thread.updated = KestrelThread::parseTime(thread.updatedAt);
    }
    return list;
}

// The "-" takes the prompt's place among the arguments and the text travels separately, so a
// prompt that begins with "-" cannot be read as an option.
void send(const QString& text, const QString& threadID) {
    Proc::checkNotAnOption(label, threadID);
    Proc::runSync(toolPath(),
                  {QStringLiteral("thread"), QStringLiteral("send"), threadID, QStringLiteral("-")}, text,
                  label);
}

// A title of " Fix " for project p1 gives: thread start --title Fix p1 -. A blank title drops the
// flag along with its value.
QStringList startArgs(const QString& project, const QString& title) {
    QStringList args{QStringLiteral("thread"), QStringLiteral("start")};
    const QString trimmed = title.trimmed();
    if (!trimmed.isEmpty())
        args << QStringLiteral("--title") << trimmed;
    args << project << QStringLiteral("-");
    return args;
}

// An identifier already known to the caller wins and skips the database. Otherwise the folder is
// matched against the known roots, and only a folder outside all of them is registered.
void start(const QString& text, const PickProject& project, const QString& title) {
    std::optional<QString> projectArg = project.kestrelID;
    if (!projectArg) {
        QList<Project> known;
        try {
            known = projects();
        } catch (const std::exception&) {
            // Unreadable projects: the folder is registered below.
        }
        for (const Project& candidate : known) {
            // The first match wins, not the deepest: with roots "/w" and "/w/app", a folder
            // "/w/app/src" goes to whichever project was updated last.
            if (isInside(project.path, candidate.root)) {
                projectArg = candidate.id;
                break;
            }
        }
    }
    if (!projectArg) {
        Proc::runSync(toolPath(), {QStringLiteral("project"), QStringLiteral("add"), project.path},
                      std::nullopt, label);
        // The tool's reply to the registration is not read, so the path itself serves as the
        // project argument.
        projectArg = project.path;
    }
    Proc::checkNotAnOption(label, *projectArg);
    Proc::runSync(toolPath(), startArgs(*projectArg, title), text, label);
}

} // namespace Kestrel

// ---- KestrelDestination

bool KestrelDestination::isInstalled() const {
    return Kestrel::findTool().has_value();
}

QList<AgentThread> KestrelDestination::threads() {
    // Outside the per-project handling below: if the projects cannot be read, the error reaches
    // the caller instead of an empty list.
    const QList<Kestrel::Project> projects = Kestrel::projects();

    // Each project's list is its own tool run; they run side by side, a few at a time, and
    // one that fails contributes nothing without hiding the others.
    std::vector<QList<KestrelThread>> lists(size_t(projects.size()));
    std::atomic<qsizetype> next{0};
    auto worker = [&] {
        // The atomic increment gives each index to exactly one worker, and a worker that finishes
        // early takes the next project. With 20 projects 8 workers share the indexes 0 to 19; with
        // 3 projects there are 3 workers, and with none the loop below starts none.
        for (qsizetype i = next++; i < projects.size(); i = next++) {
            try {
                lists[size_t(i)] = Kestrel::threads(projects[i]);
            } catch (...) {
            }
        }
    };
    std::vector<std::thread> workers;
    const qsizetype count = std::min<qsizetype>(projects.size(), 8);
    for (qsizetype i = 0; i < count; ++i)
        workers.emplace_back(worker);
    // The workers hold references to this function's locals, so all must finish before lists is
    // read or the function returns.
    for (std::thread& t : workers)
        t.join();

    QList<AgentThread> out;
    // Results follow the order of the projects, whichever tool run finished first.
    for (const QList<KestrelThread>& list : lists) {
        for (const KestrelThread& k : list) {
            AgentThread thread;
            thread.id = k.threadId;
            thread.nativeID = k.threadId;
            thread.app = AppID::kestrel;
            thread.title = k.title;
            thread.subtitle = k.projectTitle;
            thread.updated = k.updated;
            // An absent status compares unequal to the text, so it counts as not running.
            thread.isRunning = k.status == QStringLiteral("running");
            thread.isSettled = k.settled.value_or(false);
            out.append(thread);
        }
    }
    return out;
}

// An exception from the tool run passes straight through, so sent() is reported only after
// Kestrel::send() has returned.
SendOutcome KestrelDestination::send(const PreparedPrompt& prompt, const AgentThread& thread) {
    Kestrel::send(prompt.prompt, thread.nativeID);
    return SendOutcome::sent();
}

SendOutcome KestrelDestination::start(const PreparedPrompt& prompt, const PickProject& project,
                                      const QString& title, ClaudeOpenIn) {
    Kestrel::start(prompt.prompt, project, title);
    return SendOutcome::sent();
}
