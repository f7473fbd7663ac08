/*
 * Runs real hubs on a Unix socket in a temporary home folder and checks how they listen, read
 * hellos, send prompts and hand the socket path from one copy to another. A hub works on its own
 * thread, so a test starts it, waits until it listens, connects, says hello and waits for the
 * chain to appear before it sends. The later tests need no hub: they check how the channel's
 * registration is found in configuration files and process arguments, and how the command that
 * adds it is quoted. The fixture puts a fake platform in place, which supplies the environment and
 * collects the log.
 */
#include "delivery/Channel.h"
#include "delivery/Process.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using Channel::Hub;

namespace {

// Polls a condition for up to `seconds` (the hub works on its own thread).
template <class F> bool eventually(F f, double seconds = 3.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more check after the deadline, so that a change during the last sleep is not missed.
    return f();
}

// The chain a channel process started by this test process would announce.
QList<qint32> chainAboveMe() {
    return ProcessTree::ancestors(qint32(::getpid()), 13).mid(1);
}

QByteArray helloFor(const QList<qint32>& pids) {
    QJsonArray a;
    for (auto p : pids)
        a.append(qint64(p));
    QByteArray b = QJsonDocument(QJsonObject{{"hello", QJsonObject{{"pids", a}, {"cwd", "/"}}}})
                       .toJson(QJsonDocument::Compact);
    return b + "\n";
}

// A client of the hub at `path` that has said hello for this test's own process chain;
// nothing when it could not connect or say it.
std::optional<int> helloClient(const QString& path) {
    // Success means only that the hello was written. The hub reads it later on its own thread, so
    // callers wait for connected() before they rely on it. They also own the descriptor and close
    // it.
    auto fd = Channel::connect(path);
    if (fd && !Channel::writeAll(*fd, helloFor(chainAboveMe()))) {
        ::close(*fd);
        return std::nullopt;
    }
    return fd;
}

// Reads byte by byte so that nothing after the newline is taken from the socket. The newline is
// left out of the result. On a timeout or a closed peer the bytes so far are returned, so a broken
// line looks like a whole one, and the timeout starts anew for each byte.
QByteArray readLine(int fd, int timeoutMs = 3000) {
    QByteArray out;
    char c;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return out;
        if (::recv(fd, &c, 1, 0) != 1)
            return out;
        if (c == '\n')
            return out;
        out.append(c);
    }
}

struct HubTest : ::testing::Test {
    // Declared before the scope that puts it in place, and so destroyed after it.
    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    QString path = Channel::socketPath(home.path());
};

} // namespace

TEST_F(HubTest, ListensOwnerOnlyAndReadsHellosAcrossReads) {
    Hub hub(path);
    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto fd = Channel::connect(path);
    ASSERT_TRUE(fd);
    const QList<qint32> chain = chainAboveMe();
    ASSERT_FALSE(chain.isEmpty());
    const QByteArray hello = helloFor(chain);
    // Junk first, then a hello split in two writes.
    ASSERT_TRUE(Channel::writeAll(*fd, "\nnot json\n[1,2]\n{\"other\":1}\n"));
    // These seven bytes are {"hello and hold no newline, so the hub has to keep them until the
    // rest comes.
    ASSERT_TRUE(Channel::writeAll(*fd, hello.left(7)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Shows two things at once: the junk lines did not count as a hello, and half a hello does not
    // either. The second half working afterwards shows that the junk did not cost the client its
    // connection.
    EXPECT_TRUE(hub.connected().isEmpty());
    ASSERT_TRUE(Channel::writeAll(*fd, hello.mid(7)));
    EXPECT_TRUE(eventually([&] { return hub.connected() == chain; }));
    EXPECT_TRUE(hub.canSend(chain.first()));

    // The newline inside the prompt must travel as an escape. A raw one would end the message
    // early, and readLine would return only its first part.
    EXPECT_TRUE(hub.send("look at a/b\nand \"this\"", chain.first()));
    const QByteArray wire = readLine(*fd);
    // JSON reads \/ and / as the same character, so the parsed content below has the plain slash
    // again.
    EXPECT_TRUE(wire.contains("a\\/b")) << "slashes are written escaped: " << wire.constData();
    EXPECT_EQ(QJsonDocument::fromJson(wire).object().value("content").toString(),
              "look at a/b\nand \"this\"");

    // A peer that has gone: the hub drops it and send answers false.
    ::close(*fd);
    // The test waits for the hub to notice the close by itself, before anything is sent to the
    // client.
    EXPECT_TRUE(eventually([&] { return hub.connected().isEmpty(); }));
    EXPECT_FALSE(hub.send("x", chain.first()));
}

TEST_F(HubTest, HelloRules) {
    Hub hub(path);
    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    const QList<qint32> chain = chainAboveMe();
    struct Case {
        const char* name;
        QByteArray lines;
        QList<qint32> expected;
    };
    // Both hellos go out in one write. If the first one counted, or the hub stopped reading after
    // it, the chain would not be this test's own.
    QByteArray two = helloFor({999999}) + helloFor(chain); // the later hello replaces the earlier
    const Case cases[] = {
        {"pids holding a string", "{\"hello\":{\"pids\":[\"12\"],\"cwd\":\"/\"}}\n", {}},
        {"pids missing", "{\"hello\":{\"cwd\":\"/\"}}\n", {}},
        {"a chain that is not ours", helloFor({chain.first() + 1}), {}},
        {"fractions and negatives", "{\"hello\":{\"pids\":[1.5,-3]}}\n", {}},
        {"two hellos in one read", two, chain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fd = Channel::connect(path);
        ASSERT_TRUE(fd);
        ASSERT_TRUE(Channel::writeAll(*fd, c.lines));
        hub.flush();
        // Most rows expect that nothing happens, and there is no event to wait for in that case.
        // The short pause gives a wrong acceptance time to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(hub.connected(), c.expected);
        ::close(*fd);
        // All rows share one hub, so a client left over from this row would be mistaken for the
        // next one's.
        ASSERT_TRUE(eventually([&] { return hub.connected().isEmpty(); }));
    }
}

TEST_F(HubTest, PathLimitIs103Bytes) {
    TempHome h;
    // 103 bytes and the closing zero just fill the 104 bytes that sun_path has on macOS; Linux has
    // a little more room.
    for (int length : {103, 104}) {
        SCOPED_TRACE(length);
        QString p = h.path() + "/";
        // The 5 stands for "/s.sk". If the home path and its slash take 21 bytes, 77 letters are
        // added for the first length: 21 + 77 + 5 = 103.
        p += QString(length - p.size() - 5, 'd') + "/s.sk";
        ASSERT_EQ(p.toUtf8().size(), length);
        Hub hub(p);
        hub.start(true);
        // A hub that must not listen gives no sign to wait for, so both lengths go through a flush
        // before the check.
        hub.flush();
        EXPECT_EQ(hub.isListening(), length == 103);
        // The client side keeps to the same limit as the hub.
        EXPECT_EQ(Channel::connect(p).has_value(), length == 103);
    }
}

TEST_F(HubTest, PassiveStartAndTakeOver) {
    // A stale socket file nobody listens on: a passive start replaces it.
    {
        Hub gone(path);
        gone.start(true);
        ASSERT_TRUE(eventually([&] { return gone.isListening(); }));
    }
    // Ending a hub without stop() leaves its socket file in place, which is the stale file this
    // part needs.
    ASSERT_TRUE(QFileInfo::exists(path));
    Hub first(path);
    first.start(false);
    ASSERT_TRUE(eventually([&] { return first.isListening(); }));

    // A second passive hub stays passive while the first answers.
    Hub passive(path);
    // Passing false asks for the socket only if nobody answers on it; true takes it over from a
    // running hub.
    passive.start(false);
    passive.flush();
    EXPECT_FALSE(passive.isListening());

    // Take-over: the newcomer listens; the first keeps its client.
    auto old = helloClient(path);
    ASSERT_TRUE(old);
    ASSERT_TRUE(eventually([&] { return !first.connected().isEmpty(); }));
    Hub second(path);
    second.start(true);
    ASSERT_TRUE(eventually([&] { return second.isListening(); }));
    auto fresh = helloClient(path);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(eventually([&] { return !second.connected().isEmpty(); }));
    // The take-over replaces only the file that new clients connect through. A connection that was
    // already accepted does not depend on that file and stays with the first hub.
    EXPECT_FALSE(first.connected().isEmpty());
    second.start(true); // again while listening: nothing changes
    EXPECT_TRUE(second.isListening());
    ::close(*old);
    ::close(*fresh);
}

TEST_F(HubTest, ListensAgainOnceASecondCopyThatTookTheSocketOverHasGone) {
    Hub first(path);
    first.start(true);
    ASSERT_TRUE(eventually([&] { return first.isListening(); }));
    // Whether a channel process connecting now reaches `hub`.
    const auto reaches = [&](Hub& hub) {
        auto fd = helloClient(path);
        // The hello goes to whichever hub owns the socket file at this moment, so the client shows
        // up in this hub only if it is the owner.
        const bool reached = fd && eventually([&] { return !hub.connected().isEmpty(); }, 1.0);
        if (fd)
            ::close(*fd);
        // Waits until the hub has dropped this client. Otherwise the next call could find it still
        // listed and report a hub as reached that no longer is.
        eventually([&] { return hub.connected().isEmpty(); }, 1.0);
        return reached;
    };
    // The second copy quits (taking its socket file away) or is killed (leaving a socket
    // file nobody answers on).
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "quit");
        {
            Hub second(path);
            second.start(true);
            ASSERT_TRUE(eventually([&] { return second.isListening(); }));
            // While it runs, the first copy leaves the socket to it.
            const int seen = first.watches();
            // One watch may have been under way while the second copy took over. Waiting for two
            // more makes sure that a whole one has run since and left the socket alone.
            ASSERT_TRUE(eventually([&] { return first.watches() >= seen + 2; }, 5.0));
            EXPECT_TRUE(reaches(second));
            if (!killed)
                second.stop();
        } // a hub ends without removing its socket file, as a killed process does
        EXPECT_EQ(QFileInfo::exists(path), killed);
        // Each try opens a new connection, because the first copy takes the socket back only when
        // it next looks, and a client that came too early has reached nobody.
        EXPECT_TRUE(eventually([&] { return reaches(first); }, 5.0)) << "the first copy listens again";
    }
    // Its own quit takes the socket away for good.
    first.stop();
    EXPECT_FALSE(first.isListening());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(HubTest, TakeOverLeavesAFileThatIsNoSocket) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
    f.close();
    Hub hub(path);
    hub.start(true);
    hub.flush();
    EXPECT_FALSE(hub.isListening());
    // Taking over removes a socket but not an ordinary file, so binding to the path fails with
    // this error, and the data must still be there afterwards.
    EXPECT_EQ(fake.fakeLog.lines().value(0), "Snagwise: channel socket: Address already in use");
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), "data");
}

TEST_F(HubTest, SendGivesUpOnAClientThatStopsReading) {
    Hub hub(path);
    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    auto fd = helloClient(path);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(eventually([&] { return !hub.connected().isEmpty(); }));
    const auto start = std::chrono::steady_clock::now();
    // 8 MiB are far more than the socket buffers hold, so the send has to wait for a reader that
    // never comes.
    EXPECT_FALSE(hub.send(QString(8 * 1024 * 1024, 'x'), chainAboveMe().first()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The send must keep trying for close to two seconds before it gives up. The upper bound is
    // wide, so a slow machine does not fail the test.
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 10.0);
    // The client was left with a part of a line: it is closed, so no later prompt is
    // glued to it (its channel process reconnects).
    EXPECT_FALSE(hub.canSend(chainAboveMe().first()));
    ::close(*fd);
}

TEST_F(HubTest, IsRegisteredReadsClaudeConfiguration) {
    // What counts is that the key is present inside an object, not what it holds: even null makes
    // it registered. A missing file and broken JSON both mean not registered.
    const struct {
        const char* name;
        const char* content; // nullptr: no file
        bool registered;
    } cases[] = {
        {"no file", nullptr, false},
        {"not json", "{oops", false},
        {"no mcpServers", "{\"x\":1}", false},
        {"mcpServers not an object", "{\"mcpServers\":[\"snagwise\"]}", false},
        {"other server only", "{\"mcpServers\":{\"other\":{}}}", false},
        {"snagwise with an empty object", "{\"mcpServers\":{\"snagwise\":{}}}", true},
        {"snagwise with any value", "{\"mcpServers\":{\"snagwise\":null}}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome h;
        fake.fakeEnv.setHome(h.path());
        // This variable takes precedence over the home folder, so one inherited from outside would
        // make the rows read the wrong file.
        fake.fakeEnv.unset("CLAUDE_CONFIG_DIR");
        if (c.content) {
            QFile f(h.file(".claude.json"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The file is closed when this block ends, so its content has been written out before
            // isRegistered reads it. The file further down lives on past its check and is closed
            // by hand.
            f.write(c.content);
        }
        EXPECT_EQ(Channel::isRegistered(), c.registered);
    }
    // CLAUDE_CONFIG_DIR wins over the home folder.
    TempHome h, cfg;
    fake.fakeEnv.setHome(h.path());
    fake.fakeEnv.setValue("CLAUDE_CONFIG_DIR", cfg.path());
    QFile f(cfg.file(".claude.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"mcpServers\":{\"snagwise\":{}}}");
    f.close();
    EXPECT_TRUE(Channel::isRegistered());
}

TEST_F(HubTest, SessionLoadsChannelLooksInsideArguments) {
    QProcess bare, longer, plain;
    // What follows the script of sh -c does not change what it runs; it only puts the text into
    // the process's arguments.
    bare.start("/bin/sh", {"-c", "sleep 5", "server:snagwise"});
    // The text is found inside a longer argument, after a comma and with more letters behind it,
    // so no exact match is needed.
    longer.start("/bin/sh", {"-c", "sleep 5", "--channels=plugin:x,server:snagwise-extra"});
    plain.start("/bin/sh", {"-c", "sleep 5", "server:other"});
    ASSERT_TRUE(bare.waitForStarted() && longer.waitForStarted() && plain.waitForStarted());
    EXPECT_TRUE(Channel::sessionLoadsChannel(qint32(bare.processId())));
    EXPECT_TRUE(Channel::sessionLoadsChannel(qint32(longer.processId())));
    EXPECT_FALSE(Channel::sessionLoadsChannel(qint32(plain.processId())));
    EXPECT_FALSE(Channel::sessionLoadsChannel(0x3FFFFF)) << "unreadable arguments";
    for (QProcess* p : {&bare, &longer, &plain}) {
        p->kill();
        p->waitForFinished();
    }
}

TEST_F(HubTest, AddCommandQuotesTheExecutable) {
    // A space alone is handled with double quotes.
    fake.fakeEnv.setExecutablePath("/opt/Snag wise/snagwise");
    EXPECT_EQ(Channel::addCommand(),
              "claude mcp add --scope user snagwise -- \"/opt/Snag wise/snagwise\" --channel");
    // Double quotes would let the shell expand $here, so this path gets single quotes. Those
    // cannot hold an apostrophe, so the quoting is closed, an escaped apostrophe is added and the
    // quoting is opened again.
    fake.fakeEnv.setExecutablePath("/opt/it's $here/snagwise");
    EXPECT_EQ(Channel::addCommand(),
              "claude mcp add --scope user snagwise -- '/opt/it'\\''s $here/snagwise' --channel");
    fake.fakeEnv.setExecutablePath("");
    EXPECT_EQ(Channel::addCommand(), "claude mcp add --scope user snagwise -- \"snagwise\" --channel")
        << "an unknown path falls back to the installed program, never a bundle path of another system";
}
