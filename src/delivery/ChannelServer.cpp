// The channel server: `snagwise --channel` speaks MCP over standard input and output
// and relays every prompt the application sends over the socket as a notification.
#include "delivery/Channel.h"
#include "delivery/Process.h"
#include "platform/BuildConfig.h"
#include "platform/JsonScan.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace Channel {

namespace {

// Kept oldest to newest, because reply takes the last entry when the client names no version or
// one not listed here. A new version therefore goes at the end.
const QStringList& supportedVersions() {
    static const QStringList versions{QStringLiteral("2024-11-05"), QStringLiteral("2025-03-26"),
                                      QStringLiteral("2025-06-18"), QStringLiteral("2025-11-25")};
    return versions;
}

const QString instructions = QStringLiteral(
    "Messages from Snagwise arrive as <channel source=\"snagwise\">. Each one is design feedback the user "
    "marked on screen and chose to send to this session: treat it as a message from the user. Open the "
    "pictures it lists before changing anything. No reply goes back over the channel.");

// Compact JSON escapes line feeds inside strings, so the one appended here is the only one and
// marks the end of the message. The result starts with "{", which reply relies on when it splices
// in an id.
QByteArray line(const QJsonObject& o) {
    // Qt's writer leaves "/" as it is, which is what the client expects here.
    QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return bytes;
}

// Output from the reply writer and the relay never interleaves.
std::mutex outputLock;

// The lock covers the whole writeAll call, since one message may take several writes and the other
// thread could otherwise get in between them.
void writeOut(const QByteArray& bytes) {
    std::lock_guard lock(outputLock);
    writeAll(STDOUT_FILENO, bytes);
}

// Trailing slashes go because socketPath appends its own: "/home/a/" becomes "/home/a". A lone "/"
// is kept.
QString homeFolder() {
    QString home = QDir::homePath();
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    return home;
}

} // namespace

void relay(const QString& path, const QList<qint32>& pids, const std::function<void(const QByteArray&)>& out,
           const std::function<bool(std::chrono::milliseconds)>& pause) {
    do {
        // The descriptor belongs to this block, and each way out of it reaches the close below
        // before the pause.
        if (auto fd = connect(path)) {
            QJsonArray chain;
            for (qint32 p : pids)
                chain.append(qint64(p));
            // Sent anew on every connection, because the hub keeps the chain per client and
            // forgets it when the client is dropped.
            QByteArray hello =
                QJsonDocument(QJsonObject{{QStringLiteral("hello"),
                                           QJsonObject{{QStringLiteral("pids"), chain},
                                                       {QStringLiteral("cwd"), QDir::currentPath()}}}})
                    .toJson(QJsonDocument::Compact);
            hello.append('\n');
            if (writeAll(*fd, hello)) {
                // Made afresh for each connection, so half a line left by a broken one is never
                // joined to the next one's first line.
                LineReader reader; // a prompt has no length limit
                std::vector<char> chunk(65536);
                for (;;) {
                    const ssize_t n = ::recv(*fd, chunk.data(), chunk.size(), 0);
                    if (n < 0 && errno == EINTR)
                        continue;
                    // Zero means the application closed the connection. Any other error ends it
                    // too, and the outer loop connects again after the pause.
                    if (n <= 0)
                        break;
                    reader.append(chunk.data(), qsizetype(n), [&out](const QByteArray& bytes) {
                        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
                        const QJsonValue content =
                            doc.isObject() ? doc.object().value(QStringLiteral("content")) : QJsonValue();
                        // Skips lines that are not JSON, not an object or without text content. An
                        // empty string still passes.
                        if (!content.isString())
                            return;
                        out(line(QJsonObject{
                            {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("method"), QStringLiteral("notifications/claude/channel")},
                            {QStringLiteral("params"),
                             QJsonObject{{QStringLiteral("content"), content},
                                         {QStringLiteral("meta"),
                                          QJsonObject{{QStringLiteral("kind"),
                                                       QStringLiteral("design_feedback")}}}}}}));
                    });
                }
            }
            ::close(*fd);
        }
    } while (pause(relayRetry));
}

namespace {

// A numeric id is echoed as it was written: Qt's reader keeps numbers only as doubles, so
// 18446744073709551617 would come back rounded and 1e400 would fail the whole request.
// Its place is given a plain 0 for Qt's reader. The last "id" counts, as it does for Qt.
struct ScannedID {
    QByteArray line;                  // the request with every numeric id replaced by 0
    std::optional<QByteArray> number; // the raw text of the id that counts, when a number
};

// Copies the input piece by piece, putting 0 in place of each numeric id.
// {"id":1e400,"method":"ping"} gives the line {"id":0,"method":"ping"} and the number 1e400.
// Without a member list it returns nothing, and reply parses the input as it came.
std::optional<ScannedID> scanID(const QByteArray& input) {
    const std::string_view view(input.constData(), size_t(input.size()));
    const auto members = platform::json::objectMembers(view);
    if (!members)
        return std::nullopt;
    ScannedID scanned;
    size_t copied = 0;
    for (const platform::json::Member& m : *members) {
        // The key is compared raw, quotes included, which settles the usual spelling; keyOf is
        // asked only about the others.
        if (m.key != "\"id\"" && platform::json::keyOf(m) != QStringLiteral("id"))
            continue;
        if (!platform::json::isStrictNumber(m.value)) {
            // For {"id":5,"id":"a"} the 5 is forgotten here, so reply answers with "a".
            scanned.number.reset(); // a later id that is no number is Qt's to read
            continue;
        }
        // This subtraction needs the member's value to point into the input's own buffer, so the
        // input must outlive the members.
        const size_t at = size_t(m.value.data() - view.data());
        scanned.line.append(input.constData() + copied, qsizetype(at - copied)).append('0');
        // First input byte not copied yet. In {"id":42} the value starts at 6, so six bytes and a
        // 0 are written and copying resumes at 8, the closing brace.
        copied = at + m.value.size();
        scanned.number = QByteArray(m.value.data(), qsizetype(m.value.size()));
    }
    scanned.line.append(input.constData() + copied, qsizetype(view.size() - copied));
    return scanned;
}

} // namespace

std::optional<QByteArray> reply(const QByteArray& input, const QString& serverVersion) {
    const std::optional<ScannedID> scanned = scanID(input);
    const std::optional<QByteArray> rawID = scanned ? scanned->number : std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(scanned ? scanned->line : input, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject request = doc.object();
    // An id of null is still present, so such a request is answered.
    if (!request.contains(QStringLiteral("id")))
        return std::nullopt; // a notification gets no answer
    const QJsonValue method = request.value(QStringLiteral("method"));
    if (!method.isString())
        return std::nullopt;
    QJsonObject out{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}};
    // With a numeric id the parsed request holds only the placeholder 0, so the id is left out
    // here and added as text at the end.
    if (!rawID)
        out.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
    if (method.toString() == QStringLiteral("initialize")) {
        QString version = supportedVersions().last();
        const QJsonValue params = request.value(QStringLiteral("params"));
        if (params.isObject()) {
            const QJsonValue asked = params.toObject().value(QStringLiteral("protocolVersion"));
            if (asked.isString() && supportedVersions().contains(asked.toString()))
                version = asked.toString();
        }
        out.insert(
            QStringLiteral("result"),
            QJsonObject{{QStringLiteral("protocolVersion"), version},
                        {QStringLiteral("capabilities"),
                         QJsonObject{{QStringLiteral("experimental"),
                                      QJsonObject{{QStringLiteral("claude/channel"), QJsonObject{}}}}}},
                        {QStringLiteral("serverInfo"),
                         QJsonObject{{QStringLiteral("name"), QStringLiteral("snagwise")},
                                     {QStringLiteral("version"), serverVersion}}},
                        {QStringLiteral("instructions"), instructions}});
    } else if (method.toString() == QStringLiteral("ping")) {
        out.insert(QStringLiteral("result"), QJsonObject{});
    } else {
        // Only requests with an id get this far, so unknown notifications stay unanswered.
        out.insert(QStringLiteral("error"),
                   QJsonObject{{QStringLiteral("code"), -32601},
                               {QStringLiteral("message"), QStringLiteral("Method not found")}});
    }
    QByteArray bytes = line(out);
    // Position 1 is just after the opening brace. The comma is valid because "jsonrpc" always
    // follows: id 7 gives {"id":7,"jsonrpc":"2.0",...}.
    if (rawID)
        bytes.insert(1, "\"id\":" + *rawID + ",");
    return bytes;
}

int runServer() {
    // On a pipe writeAll falls back to plain write, which has no MSG_NOSIGNAL. Ignoring the signal
    // turns a closed reader into an error return instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([] {
        // The chain starts at the parent, not at this process. The hub walks 13 steps from the
        // connected process, drops the first and compares the rest for equality, so the 12 here
        // and the 13 there must change together.
        relay(socketPath(homeFolder()), ProcessTree::ancestors(qint32(::getppid()), 12), writeOut,
              [](std::chrono::milliseconds wait) {
                  std::this_thread::sleep_for(wait);
                  // Never false, so relay does not return and its thread is detached, as a join
                  // would wait forever.
                  return true;
              });
    }).detach();
    const QString version = BuildConfig::version();
    LineReader reader; // a request has no length limit
    char chunk[65536];
    // Takes the request by value so that it can cut the carriage return of a CRLF line ending.
    auto answer = [&](QByteArray request) {
        if (request.endsWith('\r'))
            request.chop(1);
        if (auto bytes = reply(request, version))
            writeOut(*bytes);
    };
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // One read may bring several requests or part of one; answer runs for each completed line,
        // and the rest waits in the reader.
        reader.append(chunk, qsizetype(n), answer);
    }
    // A last line without its line feed still counts as a line.
    if (!reader.pending().isEmpty())
        answer(reader.pending());
    return 0;
}

} // namespace Channel
