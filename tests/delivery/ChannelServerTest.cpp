/*
 * Runs the program's channel server, mostly as a real child process, and checks its line-based
 * JSON-RPC on standard input and output as well as its relay of prompts from the application. The
 * first test feeds a whole conversation and reads the replies after the process has ended. The
 * others open a Channel::Hub on a socket under a temporary home, wait until the hub can send to a
 * chosen process id, send a prompt and look for it as a notification. One of them calls
 * Channel::relay on a thread of its own, where the test decides when a wait ends.
 */
#include "delivery/Channel.h"
#include "delivery/Process.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Text that is not a JSON object gives an empty object, so the checks on its values fail instead
// of crashing.
QJsonObject parse(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

// The channel server as Claude Code starts it, with a home of its own.
struct Server {
    QProcess process;
    explicit Server(const QString& home) {
        auto env = QProcessEnvironment::systemEnvironment();
        // The home folder is how the two sides meet: the tests open their hub at the socket path
        // of this same folder.
        env.insert("HOME", home);
        // With the display variables gone the server has to run without a screen to connect to.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.start(SNAGWISE_BINARY, {"--channel"});
        process.waitForStarted();
    }
    // A failed assertion can leave a test while the server still runs. The wait makes sure it has
    // ended before the process object goes.
    ~Server() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Collects for the whole of waitMs instead of stopping at the first message, so that a
    // duplicate or stray line is counted too.
    QList<QByteArray> lines(int waitMs) {
        QList<QByteArray> out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        QByteArray all;
        while (std::chrono::steady_clock::now() < until) {
            process.waitForReadyRead(50);
            all += process.readAllStandardOutput();
        }
        // Split after everything has been gathered, since a single read may end in the middle of a
        // message.
        for (const QByteArray& l : all.split('\n'))
            if (!l.isEmpty())
                out << l;
        return out;
    }
};

} // namespace

TEST(ChannelServer, AnswersTheProtocolAndExitsCleanlyAtEndOfInput) {
    TempHome home;
    Server s(home.path());
    // Fifteen lines go in and nine answers come out: seven to initialize, one to the ping with id
    // "abc" and one to the request with a null id. The notification, the batch array, the blank
    // line, the two lines that hold no object and the request without a method get no reply.
    const QByteArray input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2024-11-"
        "05\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-03-"
        "26\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-"
        "18\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-11-"
        "25\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"1999-01-"
        "01\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"initialize\",\"params\":{\"protocolVersion\":20250618}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"initialize\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "[{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"ping\"}]\n"
        "\n"
        "not json at all\n"
        "42\n"
        "{\"jsonrpc\":\"2.0\",\"id\":9}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":\"abc\",\"method\":\"ping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"tools/list\"}\n";
    s.process.write(input);
    // This is the end of input that makes the server exit; without it the wait below would run
    // out.
    s.process.closeWriteChannel();
    ASSERT_TRUE(s.process.waitForFinished(5000));
    EXPECT_EQ(s.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(s.process.exitCode(), 0);
    QList<QByteArray> lines = s.process.readAllStandardOutput().split('\n');
    // Text that ends in a line feed splits into the messages and one empty last piece. takeLast
    // also removes that piece, so the count below covers messages alone.
    ASSERT_EQ(lines.takeLast(), "") << "every message ends with a line feed";
    ASSERT_EQ(lines.size(), 9);
    // The first four versions are echoed. The unknown 1999-01-01, the number 20250618 and the
    // request without params are all answered with 2025-11-25.
    const char* versions[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25",
                              "2025-11-25", "2025-11-25", "2025-11-25"};
    // Replies come in the order of the requests, so line i answers id i + 1.
    for (int i = 0; i < 7; ++i) {
        const QJsonObject o = parse(lines[i]);
        EXPECT_EQ(o.value("id").toInt(), i + 1);
        EXPECT_EQ(o.value("jsonrpc").toString(), "2.0");
        const QJsonObject r = o.value("result").toObject();
        EXPECT_EQ(r.value("protocolVersion").toString(), versions[i]);
        EXPECT_EQ(r.value("capabilities").toObject(),
                  (QJsonObject{{"experimental", QJsonObject{{"claude/channel", QJsonObject{}}}}}));
        EXPECT_EQ(r.value("serverInfo").toObject().value("name").toString(), "snagwise");
        EXPECT_FALSE(r.value("serverInfo").toObject().value("version").toString().isEmpty());
        EXPECT_TRUE(r.value("instructions")
                        .toString()
                        .startsWith("Messages from Snagwise arrive as <channel source=\"snagwise\">."));
    }
    EXPECT_TRUE(lines[0].contains("claude/channel")) << "slashes are written as they are";
    const QJsonObject ping = parse(lines[7]);
    EXPECT_EQ(ping.value("id").toString(), "abc");
    EXPECT_EQ(ping.value("result").toObject(), QJsonObject{});
    const QJsonObject unknown = parse(lines[8]);
    // A null id is still an id: the request is answered with null instead of being passed over
    // like a notification.
    EXPECT_TRUE(unknown.contains("id") && unknown.value("id").isNull());
    EXPECT_EQ(unknown.value("error").toObject(),
              (QJsonObject{{"code", -32601}, {"message", "Method not found"}}));
}

TEST(ChannelServer, RelaysPromptsOnceTheApplicationListens) {
    FakePlatform fake;
    PlatformScope scope(fake);
    TempHome home;
    Server s(home.path());
    // Nobody listens yet: the relay keeps trying without output.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Channel::Hub hub(Channel::socketPath(home.path()));
    hub.start(true);
    const qint32 me = qint32(::getpid());
    const auto start = std::chrono::steady_clock::now();
    // The relay waits two seconds after a failed attempt, so five seconds leave room for more than
    // one retry.
    while (!hub.canSend(me) && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(hub.canSend(me)) << "the channel's chain starts with the process that started it";

    // The line feeds, backslash and quotes must come back unchanged and yet be escaped on the way,
    // since a raw line feed would break the message in two.
    const QString prompt = "# Design feedback\n\nSee /tmp/shot 1.png and a\\b \"quoted\"\n";
    ASSERT_TRUE(hub.send(prompt, me));
    const QList<QByteArray> out = s.lines(800);
    ASSERT_EQ(out.size(), 1);
    const QJsonObject n = parse(out[0]);
    EXPECT_FALSE(n.contains("id"));
    EXPECT_EQ(n.value("method").toString(), "notifications/claude/channel");
    EXPECT_EQ(n.value("params").toObject().value("content").toString(), prompt);
    EXPECT_EQ(n.value("params").toObject().value("meta").toObject(),
              (QJsonObject{{"kind", "design_feedback"}}));
    EXPECT_TRUE(out[0].contains("/tmp/shot")) << "slashes unescaped on standard output";

    // End of input while connected: exit status 0.
    s.process.closeWriteChannel();
    ASSERT_TRUE(s.process.waitForFinished(3000));
    EXPECT_EQ(s.process.exitCode(), 0);
}

// The relay's own loop, with its waits taken by the test: nobody listens, so it asks to wait
// the retry interval; once the application listens, the next attempt connects and relays;
// when the application goes away it asks to wait again.
TEST(ChannelServer, TheRelayWaitsTwoSecondsBetweenAttemptsAndConnectsOnTheNext) {
    FakePlatform fake;
    PlatformScope scope(fake);
    TempHome home;
    const QString path = Channel::socketPath(home.path());
    // The hub keeps a chain only when it is the real one above the connected process.
    const QList<qint32> chain = ProcessTree::ancestors(qint32(::getppid()), 12);
    // The first id of the chain is the hub's target below. It is checked before the thread starts,
    // while leaving early is still simple.
    ASSERT_FALSE(chain.isEmpty());
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::chrono::milliseconds> waits;
    // Guarded by lock, as are waits and out, because the relay thread and the test both use them.
    bool resume = false, stop = false;
    QList<QByteArray> out;
    std::thread relay([&] {
        Channel::relay(
            path, chain,
            [&](const QByteArray& bytes) {
                std::lock_guard l(lock);
                out << bytes;
                changed.notify_all();
            },
            [&](std::chrono::milliseconds wait) {
                std::unique_lock l(lock);
                waits.push_back(wait);
                changed.notify_all();
                // The condition is looked at before sleeping, so a resume or stop set earlier is
                // not lost.
                changed.wait(l, [&] { return resume || stop; });
                // Used up here, so that one resume ends one wait. The next wait blocks until the
                // test sets it again.
                resume = false;
                return !stop;
            });
    });
    auto stopRelay = [&] {
        {
            std::lock_guard l(lock);
            stop = true;
            changed.notify_all();
        }
        relay.join();
    };
    // Destroying a thread that is not joined terminates the program, so the join must also happen
    // when a failed assertion returns early. The hub is declared later and therefore goes first,
    // which lets the relay leave its connection and meet stop in the wait callback.
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } joinRelay{stopRelay};
    // The condition runs with the lock held: it may read waits and out directly but must not take
    // the lock itself. The result is false after ten seconds without success.
    auto waitFor = [&](auto condition) {
        std::unique_lock l(lock);
        return changed.wait_for(l, std::chrono::seconds(10), condition);
    };
    // The hub is not made until this first wait has been seen, which proves that the first attempt
    // found nobody listening.
    ASSERT_TRUE(waitFor([&] { return waits.size() == 1; }));
    EXPECT_EQ(waits[0], std::chrono::milliseconds(2000));

    auto hub = std::make_unique<Channel::Hub>(path);
    hub->start(true);
    ASSERT_TRUE(hub->isListening());
    {
        // Comes after the check that the hub listens; an earlier resume could let the next attempt
        // fail and add a second wait.
        std::lock_guard l(lock);
        resume = true;
        changed.notify_all();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!hub->canSend(chain[0]) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(hub->canSend(chain[0]))
        << "the attempt after the wait connects; connected: " << hub->connected().size()
        << ", waits: " << waits.size();
    {
        std::lock_guard l(lock);
        EXPECT_EQ(waits.size(), 1u) << "no further wait while connected";
    }
    ASSERT_TRUE(hub->send("feedback", chain[0]));
    ASSERT_TRUE(waitFor([&] { return out.size() == 1; }));
    EXPECT_EQ(parse(out[0]).value("params").toObject().value("content").toString(), "feedback");

    hub.reset(); // the application quits: the relay waits the same interval again
    ASSERT_TRUE(waitFor([&] { return waits.size() == 2; }));
    EXPECT_EQ(waits[1], std::chrono::milliseconds(2000));
}

// The official MCP SDK's stdio client negotiates, pings and receives the notification.
TEST(ChannelServer, WorksWithTheOfficialMcpClient) {
    const QString sdkDir =
        qEnvironmentVariable("SNAGWISE_MCP_SDK_DIR", QStringLiteral(SNAGWISE_SOURCE_DIR "/build/mcp-sdk"));
    if (QStandardPaths::findExecutable("node").isEmpty() ||
        !QFileInfo::exists(sdkDir + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "node or the MCP SDK is not installed (./build.sh test installs it)";
    FakePlatform fake;
    PlatformScope scope(fake);
    TempHome home;
    Channel::Hub hub(Channel::socketPath(home.path()));
    hub.start(true);
    // The script must resolve the SDK from its own folder: copy it next to node_modules.
    const QString script = sdkDir + "/mcp_client.mjs";
    // QFile::copy does not overwrite, so a script left by an earlier run has to go first.
    QFile::remove(script);
    ASSERT_TRUE(QFile::copy(SNAGWISE_SOURCE_DIR "/tests/fixtures/mcp_client.mjs", script));
    QProcess node;
    node.start("node", {script, SNAGWISE_BINARY, home.path()});
    ASSERT_TRUE(node.waitForStarted());
    QByteArray out;
    // Ten seconds is the limit for one silent stretch, not for the whole loop. The loop also ends
    // when node exits, and the assertion then shows its error output.
    while (!out.contains("\"ready\"") && node.waitForReadyRead(10000))
        out += node.readAllStandardOutput();
    ASSERT_TRUE(out.contains("\"ready\"")) << node.readAllStandardError().constData();
    EXPECT_TRUE(out.contains("\"claude/channel\""));
    const qint32 me = qint32(::getpid());
    const auto start = std::chrono::steady_clock::now();
    // Running out of time is not checked here; the send below fails in that case.
    while (!hub.canSend(me) && std::chrono::steady_clock::now() - start < std::chrono::seconds(6))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(hub.send("Fix the header/logo.", me));
    ASSERT_TRUE(node.waitForFinished(15000));
    out += node.readAllStandardOutput();
    EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().constData();
    // Trimmed first, because the final line feed would otherwise make the last piece empty.
    const QByteArray last = out.trimmed().split('\n').last();
    const QJsonObject n = QJsonDocument::fromJson(last).object().value("notification").toObject();
    EXPECT_EQ(n.value("params").toObject().value("content").toString(), "Fix the header/logo.");
    EXPECT_EQ(n.value("params").toObject().value("meta").toObject().value("kind").toString(),
              "design_feedback");
}
