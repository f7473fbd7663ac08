// The channel server: `snagwise --channel` speaks MCP over standard input and output
// and relays every prompt the application sends over the socket as a notification.
#include "delivery/Channel.h"
#include "delivery/Process.h"
#include "platform/BuildConfig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <sys/socket.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Channel {

namespace {

const QStringList& supportedVersions() {
    static const QStringList versions{QStringLiteral("2024-11-05"), QStringLiteral("2025-03-26"),
                                      QStringLiteral("2025-06-18"), QStringLiteral("2025-11-25")};
    return versions;
}

const QString instructions = QStringLiteral(
    "Messages from Snagwise arrive as <channel source=\"snagwise\">. Each one is design feedback the user "
    "marked on screen and chose to send to this session: treat it as a message from the user. Open the "
    "pictures it lists before changing anything. No reply goes back over the channel.");

QByteArray line(const QJsonObject& o) {
    // Qt's writer leaves "/" as it is, which is what the client expects here.
    QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return bytes;
}

// Output from the reply writer and the relay never interleaves.
std::mutex outputLock;

void writeOut(const QByteArray& bytes) {
    std::lock_guard lock(outputLock);
    writeAll(STDOUT_FILENO, bytes);
}

QString homeFolder() {
    QString home = QDir::homePath();
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    return home;
}

[[noreturn]] void relayLoop() {
    const QList<qint32> pids = ProcessTree::ancestors(qint32(::getppid()), 12);
    const QString path = socketPath(homeFolder());
    for (;;) {
        if (auto fd = connect(path)) {
            QJsonArray chain;
            for (qint32 p : pids)
                chain.append(qint64(p));
            QByteArray hello = QJsonDocument(QJsonObject{{QStringLiteral("hello"),
                                                          QJsonObject{{QStringLiteral("pids"), chain},
                                                                      {QStringLiteral("cwd"), QDir::currentPath()}}}})
                                   .toJson(QJsonDocument::Compact);
            hello.append('\n');
            if (writeAll(*fd, hello)) {
                QByteArray buffer;
                std::vector<char> chunk(65536);
                for (;;) {
                    const ssize_t n = ::recv(*fd, chunk.data(), chunk.size(), 0);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    buffer.append(chunk.data(), int(n));
                    for (;;) {
                        const qsizetype nl = buffer.indexOf('\n');
                        if (nl < 0)
                            break;
                        const QJsonDocument doc = QJsonDocument::fromJson(buffer.left(nl));
                        buffer.remove(0, nl + 1);
                        const QJsonValue content = doc.isObject() ? doc.object().value(QStringLiteral("content"))
                                                                  : QJsonValue();
                        if (!content.isString())
                            continue;
                        writeOut(line(QJsonObject{
                            {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("method"), QStringLiteral("notifications/claude/channel")},
                            {QStringLiteral("params"),
                             QJsonObject{{QStringLiteral("content"), content},
                                         {QStringLiteral("meta"),
                                          QJsonObject{{QStringLiteral("kind"), QStringLiteral("design_feedback")}}}}}}));
                    }
                }
            }
            ::close(*fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
}

} // namespace

std::optional<QByteArray> reply(const QByteArray& input, const QString& serverVersion) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(input, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject request = doc.object();
    if (!request.contains(QStringLiteral("id")))
        return std::nullopt; // a notification gets no answer
    const QJsonValue method = request.value(QStringLiteral("method"));
    if (!method.isString())
        return std::nullopt;
    QJsonObject out{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), request.value("id")}};
    if (method.toString() == QStringLiteral("initialize")) {
        QString version = supportedVersions().last();
        const QJsonValue params = request.value(QStringLiteral("params"));
        if (params.isObject()) {
            const QJsonValue asked = params.toObject().value(QStringLiteral("protocolVersion"));
            if (asked.isString() && supportedVersions().contains(asked.toString()))
                version = asked.toString();
        }
        out.insert(QStringLiteral("result"),
                   QJsonObject{{QStringLiteral("protocolVersion"), version},
                               {QStringLiteral("capabilities"),
                                QJsonObject{{QStringLiteral("experimental"),
                                             QJsonObject{{QStringLiteral("claude/channel"), QJsonObject{}}}}}},
                               {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("snagwise")},
                                                                          {QStringLiteral("version"), serverVersion}}},
                               {QStringLiteral("instructions"), instructions}});
    } else if (method.toString() == QStringLiteral("ping")) {
        out.insert(QStringLiteral("result"), QJsonObject{});
    } else {
        out.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32601},
                                                        {QStringLiteral("message"), QStringLiteral("Method not found")}});
    }
    return line(out);
}

int runServer() {
    std::signal(SIGPIPE, SIG_IGN);
    std::thread(relayLoop).detach();
    const QString version = BuildConfig::version();
    QByteArray pending;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(chunk, int(n));
        for (;;) {
            const qsizetype nl = pending.indexOf('\n');
            if (nl < 0)
                break;
            QByteArray request = pending.left(nl);
            pending.remove(0, nl + 1);
            if (request.endsWith('\r'))
                request.chop(1);
            if (auto answer = reply(request, version))
                writeOut(*answer);
        }
    }
    // A last line without its line feed still counts as a line.
    if (!pending.isEmpty())
        if (auto answer = reply(pending, version))
            writeOut(*answer);
    return 0;
}

} // namespace Channel
