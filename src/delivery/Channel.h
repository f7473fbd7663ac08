#pragma once
#include "delivery/LineReader.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>

// The live channel between the application (the listener, Hub) and the channel
// processes Claude Code starts with --channel: newline-delimited JSON over the Unix
// socket ~/.snagwise/channel.sock.
namespace Channel {

// The longest socket path used, in UTF-8 bytes, on every platform.
constexpr int maxPathBytes = 103;

// <home>/.snagwise/channel.sock for the given home folder.
QString socketPath(const QString& home);

// A connection to the listener at `path`, or nothing. Only a listener running as our
// own user is accepted. Never creates the folder.
std::optional<int> connect(const QString& path);
// Writes every byte; false on any error other than EINTR. A gone peer gives an
// error, never a signal.
bool writeAll(int fd, const QByteArray& data);

// The command that registers this program as Claude Code's channel server.
QString addCommand();
// Whether Claude Code's user configuration lists the "snagwise" server.
bool isRegistered();
// Claude Code's user configuration file (~/.claude.json, or in $CLAUDE_CONFIG_DIR).
QString configPath();
// The configuration file's contents; nothing when it is missing, not a regular file
// (nothing blocks on a FIFO in its place) or unreasonably large.
std::optional<QByteArray> readConfig(const QString& path);
// Whether a configuration file's contents list the "snagwise" server; false for anything
// that is not a JSON object.
bool registeredIn(const QByteArray& configuration);
// Whether the process was started with this channel loaded.
bool sessionLoadsChannel(qint32 pid);

// Process ids from a JSON value: whole numbers in the range of a process id; anything
// else (a string, a fraction, a negative number) is dropped.
QList<qint32> pidsFrom(const QJsonValue& value);
// One process id from a JSON value: a whole number from 1 to the largest id Linux hands
// out; anything else gives nothing.
std::optional<qint32> pidFrom(const QJsonValue& value);

// The MCP server on standard input and output; returns the exit status when input ends.
int runServer();
// The reply to one input line, or nothing (exposed for the protocol's tests).
std::optional<QByteArray> reply(const QByteArray& line, const QString& serverVersion);

// How long the relay waits before it connects again after a failed or ended connection.
constexpr std::chrono::milliseconds relayRetry{2000};
// The server's relay: connects to the application's socket at `path`, says hello with the
// process chain `pids`, hands every prompt to `out` as one notification line, and after
// each connection (or failure to connect) asks `pause` to wait `relayRetry`, stopping when
// it returns false. The server runs it for good on a thread of its own.
void relay(const QString& path, const QList<qint32>& pids, const std::function<void(const QByteArray&)>& out,
           const std::function<bool(std::chrono::milliseconds)>& pause);

// The application's end of the channel: listens on the socket and relays prompts to
// the channel processes that announced their process chain. All state lives on the
// hub's own thread, which runs submitted work and socket readiness in turn.
class Hub {
public:
    static Hub& shared();
    explicit Hub(QString socketPath,
                 std::chrono::milliseconds sendTimeout = std::chrono::milliseconds(sendTimeoutMs));
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // Returns at once. Without takeOver, a listener that already answers is left alone.
    void start(bool takeOver);
    QList<qint32> connected();
    bool canSend(qint32 pid);
    // True only when the whole prompt was written to the session's channel process. A
    // client that takes longer than the send timeout is given up; one left with a part of
    // a line is closed (its channel process reconnects), so no later prompt is ever glued
    // to a broken line. Writing waits on that one client only, never on the others.
    bool send(const QString& text, qint32 pid);
    bool isListening();
    // Stops listening and removes the socket file, when it is still the one this hub made
    // (another copy may have taken the path over since). Run on a normal quit; a later
    // start listens again.
    void stop();
    // Waits until the work submitted so far has run (tests).
    void flush();
    // How often accepting a connection failed other than for want of one (tests).
    int acceptFailures() const { return acceptFailures_.load(); }
    // How often the hub looked whether the socket path is still its own (tests).
    int watches() const { return watches_.load(); }

    // Time a send may spend writing to one client before it gives up.
    static constexpr int sendTimeoutMs = 2000;
    // Clients beyond this many are refused: a channel process per open session is a
    // handful, and each client costs a descriptor.
    static constexpr size_t maxClients = 32;
    // A channel process sends only its short hello; a longer line is no channel process.
    static constexpr qsizetype maxLineBytes = 1024 * 1024;
    // After accept fails (no descriptors left, say), the listener rests this long.
    static constexpr std::chrono::milliseconds acceptPause{250};
    // How often a listening hub looks whether the socket path is still its own.
    static constexpr std::chrono::milliseconds watchInterval{1000};

private:
    using Clock = std::chrono::steady_clock;
    struct Outgoing {
        QByteArray bytes;
        qsizetype written = 0;
        Clock::time_point deadline;
        std::shared_ptr<std::promise<bool>> done;
    };
    struct Client {
        int fd = -1;
        qint32 peerPid = 0;
        QList<qint32> pids;
        LineReader reader{maxLineBytes};
        std::deque<Outgoing> outbox;
    };

    void async(std::function<void()> task);
    void sync(std::function<void()> task);
    void loop();
    void listen();
    void acceptAll();
    void read(int fd);
    bool write(Client& client);
    void expire(Clock::time_point now);
    void drop(int fd);
    void closeListener();
    bool ownsSocketFile() const;
    void watch();
    Client* clientFor(qint32 pid);

    QString path_;
    std::chrono::milliseconds sendTimeout_;
    int listenFD_ = -1;
    // The socket file made at bind, to tell it from one another copy made since.
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    timespec socketMade_{};
    Clock::time_point listenPausedUntil_{};
    Clock::time_point nextWatch_{};
    bool acceptFailureLogged_ = false;
    bool refusalLogged_ = false;
    std::atomic<int> acceptFailures_{0};
    std::atomic<int> watches_{0};
    std::map<int, Client> clients_;

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    int wakeFD_ = -1;
    std::thread thread_;
};

} // namespace Channel
