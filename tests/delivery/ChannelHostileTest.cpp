// The channel against peers that misbehave: clients that stop reading, floods of
// connections, endless lines, request ids beyond what a double holds.
#include "delivery/Channel.h"
#include "delivery/Process.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Channel::Hub;
using namespace std::chrono_literals;

namespace {

// The condition is called again and again, so it must be harmless to repeat. The check after the
// deadline catches a change that came during the last sleep.
template <class F> bool eventually(F f, std::chrono::milliseconds limit = 3000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (f())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return f();
}

// The newline ends the message. Without it the hub would hold the bytes as an unfinished line and
// the client would never count as connected.
QByteArray helloFor(const QList<qint32>& pids) {
    QJsonArray a;
    for (auto p : pids)
        a.append(qint64(p));
    return QJsonDocument(QJsonObject{{"hello", QJsonObject{{"pids", a}, {"cwd", "/"}}}})
               .toJson(QJsonDocument::Compact) +
           "\n";
}

// The chain a channel process started by this test process announces, and one started
// by a child of it.
QList<qint32> chainAboveMe() {
    // Dropping the first entry makes the chain begin one step above this process. ChildClient puts
    // this process back in front, since it is the parent of the child.
    return ProcessTree::ancestors(qint32(::getpid()), 13).mid(1);
}

// Everything the peer sends until it closes (or `limit` passes without a byte).
QByteArray drain(int fd, std::chrono::milliseconds limit = 3000ms) {
    // A timeout, an error and the end of the stream all return what has arrived so far, so the
    // caller cannot tell them apart. The limit starts anew for each chunk.
    QByteArray all;
    char chunk[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(limit.count())) <= 0)
            return all;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return all;
        all.append(chunk, int(n));
    }
}

// Never waits. The end shows only after the bytes before it have been read: while data is waiting
// the answer is false and the call takes one byte away. An error also counts as not closed.
bool closedByPeer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// The order of the members matters: the scope needs the fake platform and the path needs the home
// folder. Destruction runs in reverse, so the scope ends before the fake does.
struct ChannelHostile : ::testing::Test {
    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    QString path = Channel::socketPath(home.path());

    // Returns only once the hub lists the first pid of the chain, so the caller can send at once.
    // The caller owns the descriptor and closes it.
    int announced(Hub& hub, const QList<qint32>& chain) {
        const auto fd = Channel::connect(path);
        EXPECT_TRUE(fd);
        EXPECT_TRUE(Channel::writeAll(*fd, helloFor(chain)));
        EXPECT_TRUE(eventually([&] { return hub.connected().contains(chain.first()); }));
        return *fd;
    }
};

// A channel process of its own: a child of this test, so its chain differs from ours.
// It prints every line the hub sends it to the pipe it was given, until the hub closes.
struct ChildClient {
    pid_t pid = -1;
    int out = -1;
    ChildClient(const QString& socketPath) {
        QList<qint32> chain = chainAboveMe();
        // The child's parent is this process, so its session is reached under our own pid, while
        // clients opened by the test itself are reached under the pid above.
        chain.prepend(qint32(::getpid()));
        const QByteArray hello = helloFor(chain);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = socketPath.toUtf8();
        // The address was zeroed, so the copied path ends in a zero byte as long as it is shorter
        // than sun_path.
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        int pipeFDs[2];
        if (::pipe(pipeFDs) != 0)
            return;
        // The hub's thread may be running, and a lock it holds at the moment of the fork would
        // stay locked in the child for good. For that reason the hello and the address are built
        // before this line and the child allocates nothing.
        pid = ::fork();
        if (pid == 0) {
            // Only system calls from here on.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // _exit leaves without running the exit handlers or flushing the output buffers that
            // the child copied from the test process.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(1);
            if (::write(fd, hello.constData(), size_t(hello.size())) != hello.size())
                ::_exit(1);
            char chunk[4096];
            ssize_t n;
            while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
                if (::write(pipeFDs[1], chunk, size_t(n)) != n)
                    ::_exit(1);
            ::_exit(0);
        }
        ::close(pipeFDs[1]);
        // The parent has given up its write end, so a reader of this one sees the end of the pipe
        // once the child is gone.
        out = pipeFDs[0];
    }
    ~ChildClient() {
        // The check keeps -1, left by a failed pipe or fork, away from kill, where it would mean
        // every process we may signal. The wait afterwards leaves no zombie behind.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
    }
};

} // namespace

TEST_F(ChannelHostile, APartlyWrittenPromptClosesThatClient) {
    Hub hub(path, 300ms);
    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    // A session is named by the first pid of the chain its client announces.
    const qint32 session = chainAboveMe().first();
    const int slow = announced(hub, chainAboveMe());

    // More than the socket buffers hold, to a client that does not read.
    EXPECT_FALSE(hub.send(QString(8 * 1024 * 1024, 'x'), session));
    EXPECT_FALSE(hub.canSend(session)) << "the client with a broken line is closed";
    EXPECT_FALSE(hub.send("next prompt", session)) << "so nothing is glued to the broken line";
    // What the hub wrote before closing stays readable, so this returns the part of the line that
    // fitted into the socket buffers and then meets the end.
    const QByteArray got = drain(slow);
    EXPECT_GT(got.size(), 0);
    EXPECT_FALSE(got.contains('\n')) << "only a part of the first line, then the end";
    ::close(slow);

    // The channel process reconnects and gets the next prompt whole.
    const int again = announced(hub, chainAboveMe());
    EXPECT_TRUE(hub.send("next prompt", session));
    pollfd p{again, POLLIN, 0};
    // Waiting with a limit first keeps the blocking recv below from hanging the test when nothing
    // arrives.
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    char line[256];
    const ssize_t n = ::recv(again, line, sizeof line, 0);
    EXPECT_EQ(QByteArray(line, int(n)), "{\"content\":\"next prompt\"}\n");
    ::close(again);
}

TEST_F(ChannelHostile, AClientThatStopsReadingHoldsUpNoOtherClient) {
    Hub hub(path, 1500ms);
    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    const int slow = announced(hub, chainAboveMe());
    // A second connection from this process would announce the same chain and so the same session.
    // The child's chain starts one step lower, which gives the hub two separate sessions to serve.
    ChildClient other(path);
    ASSERT_GT(other.pid, 0);
    ASSERT_TRUE(eventually([&] { return hub.canSend(qint32(::getpid())); }));

    std::atomic<bool> slowDone{false};
    std::thread stuck([&] {
        EXPECT_FALSE(hub.send(QString(8 * 1024 * 1024, 'x'), chainAboveMe().first()));
        slowDone = true;
    });
    // Once the hub has started on the slow client's prompt...
    ASSERT_TRUE(eventually([&] {
        int queued = 0;
        // FIONREAD reports how many bytes are waiting without taking them. Reading them instead
        // would make room in the buffer and help the blocked send along.
        return ::ioctl(slow, FIONREAD, &queued) == 0 && queued > 0;
    }));
    // ...the other session's prompt still goes through at once.
    EXPECT_TRUE(hub.send("for the other session", qint32(::getpid())));
    // The flag is set only after the blocked send has returned. If the hub served its sends one
    // after another, the short prompt could not have got through before that.
    EXPECT_FALSE(slowDone) << "the other send did not wait for the slow client";
    char got[256];
    pollfd p{other.out, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    const ssize_t n = ::read(other.out, got, sizeof got);
    EXPECT_EQ(QByteArray(got, int(n)), "{\"content\":\"for the other session\"}\n");
    // The thread uses the hub and the flag by reference, so it must end before they do. The slow
    // client stays open until then, so that the send fails for want of a reader and not because
    // the peer has gone.
    stuck.join();
    ::close(slow);
}

TEST_F(ChannelHostile, ClientsBeyondTheCapAreRefused) {
    Hub hub(path);
    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    std::vector<int> fds;
    // With the cap at 32 this opens 40 connections, and those at index 32 to 39 must be refused.
    for (size_t i = 0; i < Hub::maxClients + 8; ++i) {
        // Connecting succeeds as soon as the listener's queue takes the connection, so a refused
        // client gets a descriptor too. It learns of the refusal only when the hub closes its end.
        const auto fd = Channel::connect(path);
        ASSERT_TRUE(fd);
        fds.push_back(*fd);
        hub.flush();
    }
    for (size_t i = Hub::maxClients; i < fds.size(); ++i)
        EXPECT_TRUE(eventually([&] { return closedByPeer(fds[i]); })) << i;
    hub.flush();
    // None of these clients has said hello, yet each holds a place: the cap counts connections,
    // not announced chains.
    for (size_t i = 0; i < Hub::maxClients; ++i)
        EXPECT_FALSE(closedByPeer(fds[i])) << i;
    // Eight refusals give one log line, so a flood of connections does not flood the log as well.
    EXPECT_EQ(fake.fakeLog.lines().count(
                  "Snagwise: channel socket: 32 channel processes are connected; refusing more"),
              1);

    // A place that frees up is taken by the next channel process.
    ::close(fds[0]);
    // The condition holds on its first call, so this comes to one flush between the close and the
    // next connection.
    ASSERT_TRUE(eventually([&] {
        hub.flush();
        return true;
    }));
    const auto fresh = Channel::connect(path);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(Channel::writeAll(*fresh, helloFor(chainAboveMe())));
    // Sending becomes possible only after the hub has read the hello, which shows that the
    // newcomer was really taken in and not just queued.
    EXPECT_TRUE(eventually([&] { return hub.canSend(chainAboveMe().first()); }));
    ::close(*fresh);
    for (size_t i = 1; i < fds.size(); ++i)
        ::close(fds[i]);
}

TEST_F(ChannelHostile, AcceptFailuresRestTheListenerInsteadOfSpinning) {
    Hub hub(path);
    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    // The client's descriptor first; then no descriptor is left for the hub's accept.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest unused number, and closing it frees that number again. Every
    // descriptor below it is therefore in use.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit tight = saved;
    // The limit is one more than the highest number that may be handed out. If the lowest free
    // number is 9, then 0 to 8 are taken, 9 is forbidden and accept has nothing to return.
    // Descriptors that are already open keep working.
    tight.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.toUtf8().constData(), size_t(path.toUtf8().size()));
    // The kernel queues the connection without a new descriptor, so this succeeds even now. Until
    // the limit is restored the results are only stored: a failing ASSERT would leave the test
    // with the tight limit still in force for the tests after it.
    const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const bool failed = eventually([&] { return hub.acceptFailures() >= 1; });
    const auto first = std::chrono::steady_clock::now();
    const bool retried = eventually([&] { return hub.acceptFailures() >= 3; });
    const auto third = std::chrono::steady_clock::now();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(connected, 0);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(retried) << "the listener tries again";
    // Two rests lie between the first failure and the third. The first may be noticed a little
    // late, which shortens the measured time, so 50 ms are allowed for that.
    EXPECT_GE(third - first, 2 * Hub::acceptPause - 50ms) << "but only after resting";
    // At least three failures have happened by now, but the same error is logged once.
    EXPECT_EQ(fake.fakeLog.lines().count("Snagwise: channel socket: accept: Too many open files"), 1);

    // With descriptors back, the waiting client is served.
    ASSERT_TRUE(Channel::writeAll(client, helloFor(chainAboveMe())));
    EXPECT_TRUE(eventually([&] { return hub.canSend(chainAboveMe().first()); }));
    ::close(client);
}

TEST_F(ChannelHostile, AnEndlessLineDropsItsClient) {
    Hub hub(path);
    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    const auto fd = Channel::connect(path);
    ASSERT_TRUE(fd);
    const QByteArray block(64 * 1024, 'x');
    bool closed = false;
    // Goes past the limit by at least a block and stops early once the hub has closed.
    // MSG_NOSIGNAL matters here: sending to a closed peer would otherwise raise SIGPIPE and end
    // the whole test program.
    for (qsizetype sent = 0; sent <= Hub::maxLineBytes + block.size() && !closed; sent += block.size()) {
        ::send(*fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL);
        closed = closedByPeer(*fd);
    }
    // The hub may get to the last bytes only after the loop has ended, so the close is given some
    // more time.
    EXPECT_TRUE(closed || eventually([&] { return closedByPeer(*fd); }));
    ::close(*fd);
}

TEST(ChannelLines, EachLineOnceWhateverTheReads) {
    const QByteArray stream = "{\"a\":1}\n\nsecond\nthird without end";
    // The empty line is reported like any other. The text after the last newline is not a line yet
    // and stays pending.
    const QList<QByteArray> expected{"{\"a\":1}", "", "second"};
    // The stream is 33 bytes long, so size 1 splits it at every place and 64 delivers it in a
    // single read.
    for (int size : {1, 2, 3, 7, 64}) {
        SCOPED_TRACE(size);
        Channel::LineReader reader;
        QList<QByteArray> lines;
        for (qsizetype at = 0; at < stream.size(); at += size)
            EXPECT_TRUE(reader.append(stream.constData() + at, std::min<qsizetype>(size, stream.size() - at),
                                      [&](const QByteArray& l) { lines << l; }));
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(reader.pending(), "third without end");
    }
    // The limit applies to what is left without a newline: four bytes are still accepted and the
    // fifth fails. In the last case eight bytes are finished by their newline and only "ij" stays
    // pending, well under four.
    Channel::LineReader capped(4);
    auto none = [](const QByteArray&) {};
    EXPECT_TRUE(capped.append("abcd", 4, none));
    EXPECT_FALSE(capped.append("e", 1, none)) << "an unfinished line over the limit";
    Channel::LineReader again(4);
    EXPECT_TRUE(again.append("abcdefgh\nij", 11, none)) << "a finished long line is no longer pending";
}

TEST(ChannelServerIds, EchoedExactlyAsWritten) {
    const struct {
        const char* request;
        const char* id; // as it must appear in the reply
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":18446744073709551617,"method":"ping"})", "18446744073709551617"},
        {R"({"jsonrpc":"2.0","id":9223372036854775809,"method":"ping"})", "9223372036854775809"},
        {R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})", "1e400"},
        {R"({"jsonrpc":"2.0","id":-0.5e-999,"method":"nope"})", "-0.5e-999"},
        {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", "7"},
        {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})", "2"},
        {R"({"jsonrpc":"2.0","\u0069d":12345678901234567890123,"method":"ping"})", "12345678901234567890123"},
        {R"({"jsonrpc":"2.0","id":"a/b","method":"ping"})", "\"a/b\""},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", "null"},
        {R"({"jsonrpc":"2.0","id":3,"id":"last","method":"ping"})", "\"last\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // The result is optional. A request without a method or an id, a batch in an array and an
        // object followed by other text get no reply, as the last loop checks.
        const auto answer = Channel::reply(c.request, "1");
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->endsWith('\n'));
        // Each message is one line on the wire, so a second newline would split the reply in two.
        EXPECT_EQ(answer->count('\n'), 1);
        // Looks at the raw bytes, because parsing the reply would round the very digits under
        // test.
        EXPECT_TRUE(answer->contains(QByteArray("\"id\":") + c.id)) << answer->constData();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(*answer, &error);
        // 1e400 is too large for a double and -0.5e-999 too small, so these two replies are not
        // required to pass Qt's parser.
        if (QByteArray(c.id) != "1e400" && QByteArray(c.id) != "-0.5e-999") {
            ASSERT_EQ(error.error, QJsonParseError::NoError) << answer->constData();
            EXPECT_EQ(doc.object().value("jsonrpc").toString(), "2.0");
        }
    }
    // Requests that were dropped before still are.
    for (const char* dropped : {R"({"jsonrpc":"2.0","id":1e400})", R"([{"id":1,"method":"ping"}])",
                                R"({"id":1,"method":"ping"} x)", R"({"method":"ping"})"})
        EXPECT_FALSE(Channel::reply(dropped, "1")) << dropped;
}
