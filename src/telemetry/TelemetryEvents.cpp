// The value types of the usage statistics: events, error codes, installation facts,
// the payload and the queue file.
#include "telemetry/Telemetry.h"

#include "core/Failures.h"
#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/CodeIdentity.h"
#include "platform/Defaults.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <limits>
#include <sys/utsname.h>

namespace {

// This entry, once written, is the installation's identity: installID() returns it for as long as
// it parses as a UUID.
const QString kInstallID = QStringLiteral("telemetryInstallID");
// Absent until versionChange() has run once; that absence is what tells a first run from an
// update.
const QString kLastVersion = QStringLiteral("telemetryLastVersion");
// The most characters kept of a string cut with left(): the old version in updateInstalled() and
// the result of errorCode().
constexpr int kCodeLength = 40;

// The standard 36-character hyphenated form, either case; nothing else counts as a UUID.
std::optional<QUuid> parseUUID(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // QUuid::fromString() would take a form in braces too and reports failure as a null UUID, so
    // the pattern decides what is valid before it is called.
    return QUuid::fromString(text);
}

QString nowStamp() {
    // Qt's ISO form has whole seconds and writes the zone of a UTC time as "Z".
    return sys::clock().now().toUTC().toString(Qt::ISODate);
}

// Both the queue file and the posted payload write their props through here, so a value looks the
// same in either.
QJsonObject propsJson(const Telemetry::Props& props) {
    QJsonObject o;
    for (auto it = props.begin(); it != props.end(); ++it)
        o.insert(it.key(), it.value().json());
    return o;
}

// Qt never escapes "/"; the queue file keeps the conventional "\/" of JSON writers.
QByteArray escapeSlashes(QByteArray bytes) {
    // Replacing in the finished text is enough: in JSON a slash occurs only inside strings, so the
    // structure is never touched. "a/b" becomes "a\/b", and a parser reads that back as "a/b".
    return bytes.replace("/", "\\/");
}

// An unset version is reported as "0", the same answer osVersion() gives when it finds none.
QString nonEmptyOrZero(const QString& s) {
    return s.isEmpty() ? QStringLiteral("0") : s;
}

} // namespace

// ---- Value ----------------------------------------------------------------------------

QJsonValue Telemetry::Value::json() const {
    // std::get needs an index known at compile time, so each alternative has its own branch, and
    // its type picks the QJsonValue constructor. A fourth alternative in v_ would fall into the
    // default branch and throw std::bad_variant_access there.
    switch (v_.index()) {
    case 0:
        return QJsonValue(std::get<0>(v_));
    case 1:
        return QJsonValue(std::get<1>(v_));
    default:
        return QJsonValue(std::get<2>(v_));
    }
}

// Reads back what json() writes. Null, arrays, objects and numbers with a fraction give nullopt,
// and Event::decode() then rejects the whole event.
std::optional<Telemetry::Value> Telemetry::Value::decode(const QJsonValue& json) {
    if (json.isBool())
        return ofBool(json.toBool());
    // The parser keeps numbers without a fraction as 64-bit integers; anything else is
    // a double and not a value.
    if (json.isDouble() && json.toVariant().typeId() == QMetaType::LongLong)
        return ofInt(json.toInteger());
    if (json.isString())
        return ofString(json.toString());
    return std::nullopt;
}

// ---- Event ----------------------------------------------------------------------------

Telemetry::Event Telemetry::Event::make(const QString& name, Props props) {
    // The random id and the time are fixed here, at creation. An event that waits in the queue
    // file keeps both, because decode() restores them rather than making new ones.
    return Event{QUuid::createUuid(), name, nowStamp(), std::move(props)};
}

Telemetry::Event Telemetry::Event::launch() {
    return make(QStringLiteral("launch"));
}

// The old version is free text from the caller, so only its first 40 characters go into the event.
Telemetry::Event Telemetry::Event::updateInstalled(const QString& fromVersion) {
    return make(QStringLiteral("update_installed"),
                {{QStringLiteral("from_version"), Value::ofString(fromVersion.left(kCodeLength))}});
}

Telemetry::Event Telemetry::Event::heartbeat() {
    return make(QStringLiteral("heartbeat"));
}

Telemetry::Event Telemetry::Event::permissions(bool accessibility, bool screenRecording) {
    return make(QStringLiteral("permissions"),
                {{QStringLiteral("accessibility"), Value::ofBool(accessibility)},
                 {QStringLiteral("screen_recording"), Value::ofBool(screenRecording)}});
}

// For example 2.5 becomes 3, -3.2 and NaN become 0, and 1e19 becomes the largest qint64.
Telemetry::Event Telemetry::Event::sessionEnd(qint64 comments, double duration, bool sent) {
    // Halves away from zero, never below 0; a duration that is no real number counts as 0
    // and one beyond the integer range as its largest value.
    double rounded = std::isfinite(duration) ? std::round(duration) : 0.0;
    qint64 seconds = 0;
    // The bound lies just under 2^63, about 9.223e18. Converting a double of 2^63 or more to
    // qint64 is undefined behaviour, so such values must be caught before the cast below.
    if (rounded >= 9.2e18)
        seconds = std::numeric_limits<qint64>::max();
    else if (rounded > 0)
        seconds = qint64(rounded);
    return make(QStringLiteral("session_end"), {{QStringLiteral("comments"), Value::ofInt(comments)},
                                                {QStringLiteral("duration_s"), Value::ofInt(seconds)},
                                                {QStringLiteral("sent"), Value::ofBool(sent)}});
}

// A null error means success. The exception is only looked at during the call; the event keeps its
// code, not the object.
Telemetry::Event Telemetry::Event::send(AppID app, qint64 comments, qint64 screenshots,
                                        const std::exception* error) {
    Props props{{QStringLiteral("destination"), Value::ofString(rawValue(app))},
                {QStringLiteral("comments"), Value::ofInt(comments)},
                {QStringLiteral("screenshots"), Value::ofInt(screenshots)},
                {QStringLiteral("ok"), Value::ofBool(error == nullptr)}};
    // The "error" key exists only in a failed send, next to "ok": false; a successful one has no
    // such key.
    if (error)
        props.insert(QStringLiteral("error"), Value::ofString(errorCode(*error)));
    return make(QStringLiteral("send"), std::move(props));
}

// This is the form of the queue file. The id is written without braces because parseUUID() refuses
// any other form when the file is read back.
QJsonObject Telemetry::Event::json() const {
    return QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("ts"), ts},
                       {QStringLiteral("props"), propsJson(props)}};
}

// All or nothing: either each of the four fields has its expected type and each prop decodes, or
// there is no event. Unknown extra keys are ignored, and the timestamp is taken as text without
// checking that it is a date.
std::optional<Telemetry::Event> Telemetry::Event::decode(const QJsonValue& json) {
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonValue ts = o.value(QStringLiteral("ts"));
    const QJsonValue props = o.value(QStringLiteral("props"));
    // A missing key yields an undefined QJsonValue, which is neither a string nor an object, so
    // this test covers absent fields as well as wrong types.
    if (!id.isString() || !name.isString() || !ts.isString() || !props.isObject())
        return std::nullopt;
    const auto uuid = parseUUID(id.toString());
    if (!uuid)
        return std::nullopt;
    Event event{*uuid, name.toString(), ts.toString(), {}};
    const QJsonObject p = props.toObject();
    for (auto it = p.begin(); it != p.end(); ++it) {
        auto value = Value::decode(it.value());
        // Dropping just the bad prop would leave an altered event, so one undecodable value gives
        // up the event, and through decodeQueue() the whole queue.
        if (!value)
            return std::nullopt;
        event.props.insert(it.key(), *value);
    }
    return event;
}

// ---- Error codes ----------------------------------------------------------------------

QString Telemetry::errorCode(const std::exception& error) {
    // Exception types are tried from top to bottom and the first match wins. Message texts are
    // compared but never copied into the result, which is a fixed word or "posix_" with a number.
    const QString code = [&]() -> QString {
        // The code depends on the exact wording of the message: if the text changes where it is
        // thrown, this case turns into "write_failed".
        if (auto* e = dynamic_cast<const Sender::Failure*>(&error))
            return e->message() == QStringLiteral("There are no comments yet.")
                       ? QStringLiteral("no_comments")
                       : QStringLiteral("write_failed");
        // Here too the start of the message selects the code, so these prefixes must stay in step
        // with the texts DestinationError carries.
        if (auto* e = dynamic_cast<const DestinationError*>(&error)) {
            if (e->message().startsWith(QStringLiteral("Can't find")))
                return QStringLiteral("tool_not_found");
            if (e->message().startsWith(QStringLiteral("Can't make")))
                return QStringLiteral("bad_link");
            return QStringLiteral("destination_failed");
        }
        if (dynamic_cast<const Kestrel::CLIError*>(&error))
            return QStringLiteral("kestrel_cli");
        if (dynamic_cast<const ScreenCapturer::Failure*>(&error))
            return QStringLiteral("screen_capture");
        if (dynamic_cast<const CancelledError*>(&error))
            return QStringLiteral("cancelled");
        if (auto* e = dynamic_cast<const SystemError*>(&error)) {
            // A POSIX error 13 becomes "posix_13". An error of the other domain leaves the switch
            // and ends as "unknown", without its number.
            const QString n = QString::number(e->code());
            switch (e->domain()) {
            case SystemError::Domain::posix:
                return QStringLiteral("posix_") + n;
            case SystemError::Domain::other:
                break;
            }
        }
        return QStringLiteral("unknown");
    }();
    // The cut is made once, outside the lambda, so a code added above gets the same limit.
    return code.left(kCodeLength);
}

// ---- Installation facts ---------------------------------------------------------------

QString Telemetry::installID(platform::Defaults& defaults) {
    // A stored text that is no UUID counts as missing and is replaced below. A valid one is
    // returned in lower case whatever its stored spelling, so one installation has one id.
    if (auto stored = defaults.stringValue(kInstallID); stored && parseUUID(*stored))
        return stored->toLower();
    // The braces must go: parseUUID() would refuse them at the next call, and each call would then
    // create another id.
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.set(kInstallID, fresh);
    return fresh;
}

// Reports each change once. With nothing stored it saves the current version and returns nullopt;
// with "1.2" stored and "1.3" running it saves "1.3" and returns "1.2"; the next call finds them
// equal and returns nullopt. A downgrade counts as a change too, since the versions are only
// compared for equality.
std::optional<QString> Telemetry::versionChange(platform::Defaults& defaults, const QString& current) {
    const std::optional<QString> stored = defaults.stringValue(kLastVersion);
    if (stored && *stored == current)
        return std::nullopt;
    defaults.set(kLastVersion, current);
    // Read before the new version was saved, so this is still the old one, or nullopt on a first
    // run.
    return stored;
}

QString Telemetry::appVersion() {
    return nonEmptyOrZero(sys::env().appVersion());
}

QString Telemetry::build() {
    return nonEmptyOrZero(sys::env().appBuild());
}

// The first VERSION_ID line decides. "22.04.3" in quotes gives "22.04", a plain 12 gives "12", and
// a value that starts with no digit gives "0", as does a text without such a line.
QString Telemetry::osVersionFrom(const QString& osRelease) {
    for (const QString& raw : osRelease.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QStringLiteral("VERSION_ID=")))
            continue;
        // 11 is the length of "VERSION_ID=".
        QString value = line.mid(11).trimmed();
        // The quotes go only as a matching pair. The size check keeps a lone quote from being
        // taken as both its opening and its closing one.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Major and minor only, like "22.04" of "22.04.3"; each part a plain number.
        static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?"));
        const auto m = numbers.match(value);
        if (!m.hasMatch())
            return QStringLiteral("0");
        // The digits as the distribution writes them: Ubuntu's "22.04" stays "22.04".
        return m.captured(2).isEmpty() ? m.captured(1) : m.captured(1) + QLatin1Char('.') + m.captured(2);
    }
    return QStringLiteral("0");
}

namespace {

// The value of `key=` in an os-release text, quotes removed.
QString osReleaseValue(const QString& osRelease, const QString& key) {
    // The "=" belongs to the prefix: without it, asking for "ID" would also match a line such as
    // "ID_LIKE=debian".
    const QString prefix = key + QLatin1Char('=');
    for (const QString& raw : osRelease.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.startsWith(prefix))
            continue;
        QString value = line.mid(prefix.size()).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value;
    }
    // A missing key looks the same as an empty value; versionFileFor() refuses both.
    return {};
}

// A small text file (a version file is one line).
QString readSmall(const QString& path) {
    // A file that can't be opened reads as empty text, which osVersionFrom() treats as having no
    // point release. At most 4096 bytes are read.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(4096));
}

} // namespace

// The ID becomes part of a file name, so it may hold only lower-case letters, digits, dots,
// underscores and hyphens, and may not start with a dot. A slash therefore can't lead to another
// folder. "debian" gives "/etc/debian_version"; a missing ID gives nullopt.
std::optional<QString> Telemetry::versionFileFor(const QString& osRelease) {
    static const QRegularExpression plainID(QStringLiteral("^[a-z0-9._-]+$"));
    const QString id = osReleaseValue(osRelease, QStringLiteral("ID"));
    if (!plainID.match(id).hasMatch() || id.startsWith(QLatin1Char('.')))
        return std::nullopt;
    return QStringLiteral("/etc/") + id + QStringLiteral("_version");
}

// With VERSION_ID 12, a version file of "12.11" gives "12.11", while "13.1", a code name or empty
// text gives "12.0". With "22.04" the version file has no say.
QString Telemetry::osVersionFrom(const QString& osRelease, const QString& versionFile) {
    const QString version = osVersionFrom(osRelease);
    if (version.contains(QLatin1Char('.')) || version == QStringLiteral("0"))
        return version; // a minor already, or no version at all
    // Debian's os-release names the major release only; its own file has the point
    // release ("12.11"), which counts when it is of the same major.
    static const QRegularExpression majorMinor(QStringLiteral("^(\\d+)\\.(\\d+)"));
    const auto m = majorMinor.match(versionFile.trimmed());
    // The majors are compared as text, so a version file that belongs to another release is
    // ignored.
    if (m.hasMatch() && m.captured(1) == version)
        return version + QLatin1Char('.') + m.captured(2);
    return version + QStringLiteral(".0");
}

// The first of the two files that opens decides, even when it names no version; the second is a
// fallback for a missing or unreadable first one.
QString Telemetry::osVersion() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString osRelease = QString::fromUtf8(f.read(65536));
        const std::optional<QString> versionFile = versionFileFor(osRelease);
        // Without a usable ID there is no version file to read, and the empty text leads to the
        // ".0" ending for a version with a major only.
        return osVersionFrom(osRelease, versionFile ? readSmall(*versionFile) : QString());
    }
    return QStringLiteral("0");
}

QString Telemetry::arch() {
    struct utsname u {};
    // A failed call and an empty machine name both give "unknown", so the field is never empty.
    if (uname(&u) != 0 || !u.machine[0])
        return QStringLiteral("unknown");
    return QString::fromLatin1(u.machine);
}

// "release" takes both the place and the signature. The slash at the end of the prefix keeps a
// folder whose name merely begins with "Applications" from matching.
QString Telemetry::channelFor(const QString& executablePath, bool signedByMaker) {
    if (!executablePath.startsWith(QStringLiteral("/Applications/")))
        return QStringLiteral("dev");
    return signedByMaker ? QStringLiteral("release") : QStringLiteral("dev");
}

// Worked out on the first call and kept for the life of the process, so a Platform set later
// doesn't change the answer.
QString Telemetry::channel() {
    static std::once_flag once;
    static QString value;
    std::call_once(once, [] {
        const Platform& p = Platform::current();
        // Without an environment the path is empty, and an empty path is never under
        // /Applications/, so the channel is "dev".
        const QString exe = p.env ? p.env->executablePath() : QString();
        // The signature is asked for only where a release could be installed.
        const bool inApplications = exe.startsWith(QStringLiteral("/Applications/"));
        value = channelFor(exe, inApplications && p.codeIdentity && p.codeIdentity->signedByMaker());
    });
    return value;
}

// ---- Payload --------------------------------------------------------------------------

Telemetry::Payload Telemetry::payload(const QList<Event>& events, const Info& info) {
    // Each event is copied without its id, so the ids stay in the queue file and are not posted.
    // The order of the events is kept.
    Payload p{info.installID, info.appVersion, info.build, info.osVersion, info.arch, info.channel, {}};
    p.events.reserve(events.size());
    for (const Event& e : events)
        p.events.append(Payload::Wire{e.name, e.ts, e.props});
    return p;
}

QJsonObject Telemetry::Payload::json() const {
    QJsonArray wires;
    for (const Wire& w : events)
        wires.append(QJsonObject{{QStringLiteral("name"), w.name},
                                 {QStringLiteral("ts"), w.ts},
                                 {QStringLiteral("props"), propsJson(w.props)}});
    return QJsonObject{{QStringLiteral("install_id"), install_id},
                       {QStringLiteral("app_version"), app_version},
                       {QStringLiteral("build"), build},
                       {QStringLiteral("os_version"), os_version},
                       {QStringLiteral("arch"), arch},
                       {QStringLiteral("channel"), channel},
                       {QStringLiteral("events"), wires}};
}

// The flag changes the white space only. Unlike encodeQueue(), this does not pass the bytes
// through escapeSlashes().
QByteArray Telemetry::encode(const Payload& payload, bool pretty) {
    // QJsonObject keeps its keys sorted and Qt leaves "/" unescaped: both as posted.
    return QJsonDocument(payload.json()).toJson(pretty ? QJsonDocument::Indented : QJsonDocument::Compact);
}

// ---- Queue file -----------------------------------------------------------------------

std::optional<QByteArray> Telemetry::encodeQueue(const QList<Event>& events) {
    // nullopt rather than "[]": write() takes it as the order to delete the queue file.
    if (events.isEmpty())
        return std::nullopt;
    QJsonArray a;
    for (const Event& e : events)
        a.append(e.json());
    return escapeSlashes(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// One bad entry empties the result: of three events with the second lacking "ts", none is
// returned. Empty input is a parse error and gives an empty list too.
QList<Telemetry::Event> Telemetry::decodeQueue(const QByteArray& bytes) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QList<Event> events;
    const QJsonArray a = doc.array();
    events.reserve(a.size());
    for (const QJsonValue& v : a) {
        auto e = Event::decode(v);
        if (!e)
            return {};
        events.append(std::move(*e));
    }
    return events;
}

QList<Telemetry::Event> Telemetry::readQueue(const QString& path) {
    // Only a regular file, and no more than a full queue can take: a FIFO or a link to a
    // device at the queue's place reads as an empty queue instead of blocking the start.
    const platform::files::ReadResult file = platform::files::readWhole(path, maxQueueFileBytes);
    // Any failed read, a missing file included, looks to the caller like a queue with no events.
    if (!file.ok())
        return {};
    return decodeQueue(file.data);
}

// Takes what encodeQueue() returns: bytes replace the file, nullopt deletes it. Deleting a file
// that isn't there just fails quietly.
void Telemetry::write(const std::optional<QByteArray>& data, const QString& path) {
    if (!data) {
        QFile::remove(path);
        return;
    }
    // The folder has to exist before the file can be put into it. The file's mode 0600 lets only
    // its owner read and write it.
    platform::files::makePrivateFolder(QFileInfo(path).absolutePath());
    // A link at the queue's place is replaced, never written through.
    platform::files::replaceFile(path, *data, 0600);
}

// Only the exact text "1" switches the statistics off; "true", "yes" or an unset variable leaves
// them on.
bool Telemetry::disabledByEnvironment() {
    return sys::env().value(QStringLiteral("SNAGWISE_NO_TELEMETRY")) == QStringLiteral("1");
}

QUrl Telemetry::endpoint() {
    // Built on the first call and then kept, so the configured host is read once per process.
    static const QUrl url = [] {
        const QString host = BuildConfig::statsHost().trimmed();
        // An empty QUrl stands for having no endpoint; a refused host below gives the same.
        if (host.isEmpty())
            return QUrl();
        // The host is joined in as text and the parsed result is then checked. A host with "/x" in
        // it makes the path "/x/api/events", "?" starts a query, "#" a fragment and "@" a user
        // part, and each of these is refused. A port such as ":8443" passes.
        QUrl u(QStringLiteral("https://") + host + QStringLiteral("/api/events"), QUrl::StrictMode);
        // A host setting that smuggles in a path, user or query is refused, not guessed at.
        if (!u.isValid() || u.host().isEmpty() || !u.userInfo().isEmpty() || u.hasQuery() ||
            u.hasFragment() || u.path() != QStringLiteral("/api/events"))
            return QUrl();
        return u;
    }();
    return url;
}
