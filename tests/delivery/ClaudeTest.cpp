/*
 * Checks how Claude Code sessions are found and how a prompt reaches them, with files in a
 * temporary home and a fake platform in place of the real environment, clock, clipboard and
 * desktop. The listing tests write desktop session files, live session files and logs, then call
 * threads() and look at ids, titles, times and order. The delivery tests call send() or start()
 * and check the outcome text together with its traces: clipboard, opened links, activated windows
 * and shell scripts. Several of those scripts are really run by /bin/sh against a recording tool,
 * so that quoting is proved by the arguments that arrive. Nothing is connected to the default hub;
 * one test puts a real one in its place.
 */
#include "core/Failures.h"
#include "core/Model.h"
#include "delivery/Channel.h"
#include "delivery/ClaudeCode.h"
#include "delivery/Fixtures.h"
#include "delivery/Process.h"
#include "platform/fake/FakePlatform.h"
#include "support/HostileFiles.h"
#include "support/TempHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using fixtures::failureOf;

namespace {

// A failed assertion ends this helper and not the test that called it. The path in the message
// tells which file could not be written.
void writeFile(const QString& path, const QByteArray& data) {
    ASSERT_TRUE(hostile::writeFile(path, data)) << path.toStdString();
}

void writeJson(const QString& path, const QJsonObject& object) {
    writeFile(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One compact object per line, with a line feed after the last one too, which is the shape of the
// .jsonl logs.
QByteArray jsonLines(const QList<QJsonObject>& records) {
    QByteArray out;
    for (const QJsonObject& r : records)
        out += QJsonDocument(r).toJson(QJsonDocument::Compact) + "\n";
    return out;
}

// Sets the access and the modification time alike, in whole seconds. It has to run after the last
// write to the file, since writing moves the time again.
void setModified(const QString& path, const QDateTime& when) {
    struct utimbuf times {
        time_t(when.toSecsSinceEpoch()), time_t(when.toSecsSinceEpoch())
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// A child process that has already ended and been reaped: its id names no process.
qint32 reapedPid() {
    // The waitpid is needed: a child that has ended but has not been reaped still holds its
    // process id and would look alive.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return qint32(child);
}

// Keeps the order of the list, so a test that compares the result either relies on that order or
// sorts first.
QStringList idsOf(const QList<AgentThread>& threads) {
    QStringList out;
    for (const AgentThread& t : threads)
        out << t.id;
    return out;
}

// A path segment holding everything a shell could trip over.
const QString nasty = QStringLiteral("My \"odd\" $HOME `x` \\ it's! \nnext");

class ClaudeTest : public ::testing::Test {
protected:
    // Points the home, the Claude Code folder and the desktop configuration folder into the
    // temporary home, so that the machine's own sessions are not read. Tests that need other
    // places change these values again.
    ClaudeTest() {
        fake.fakeEnv.setHome(home.path());
        fake.fakeEnv.setValue(QStringLiteral("CLAUDE_CONFIG_DIR"), claude());
        fake.fakeEnv.setValue(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
        fake.fakeEnv.setValue(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    }
    QString claude() const { return home.file(QStringLiteral("claude")); }
    QString desktop(const QString& rel) const {
        return home.file(QStringLiteral("config/Claude/claude-code-sessions/") + rel);
    }
    // Ages are counted from the fake clock, which lets the tests compare times exactly.
    QDateTime now() const { return fake.fakeClock.now(); }
    // A new destination for each call, so nothing kept in an earlier object can hide a change to
    // the files.
    QList<AgentThread> read() {
        ClaudeDestination d;
        return d.threads();
    }
    // A log in a project folder, modified `age` seconds before now.
    QString writeLog(const QString& id, const QList<QJsonObject>& records, qint64 age = 60,
                     const QString& project = QStringLiteral("p")) {
        // The file name without .jsonl becomes the session's id: "cli-1" is listed as "term:cli-1"
        // if its content allows it.
        const QString path = claude() + "/projects/" + project + "/" + id + ".jsonl";
        writeFile(path, jsonLines(records));
        setModified(path, now().addSecs(-age));
        return path;
    }
    // Takes a full path and leaves the date alone; a caller that needs a certain age sets it
    // afterwards.
    QString writeLogAt(const QString& path, const QList<QJsonObject>& records) {
        writeFile(path, jsonLines(records));
        return path;
    }
    // A fake claude that records its arguments and working folder.
    QString installTool() {
        // This is the old local install below the Claude Code home, one of the places searched
        // without the PATH.
        const QString tool = claude() + QStringLiteral("/local/claude");
        // The added shell line stores the working folder per call, where cwdOf reads it back by
        // the call's number, counted from 0.
        fixtures::writeRecordingTool(tool, QStringLiteral("pwd > \"$d/cwd.$n\""));
        return tool;
    }
    static QString cwdOf(const QString& tool, int n) {
        QByteArray b = fixtures::readAll(fixtures::callsDir(tool) + QStringLiteral("/cwd.%1").arg(n));
        // Drops just the line feed that pwd adds. Trimming would also remove white space that
        // belongs to the folder's name.
        b.chop(1);
        return QString::fromUtf8(b);
    }
    // Runs a script the way a terminal would.
    static void runScript(const QString& path) {
        QProcess p;
        // With no input to read, a script that asks for some gets end of file instead of blocking
        // the test.
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral("/bin/sh"), {path});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    QString clipboard() {
        // Lets work still queued on the fake platform finish, so that a clipboard write among it
        // is seen.
        fake.runUntilIdle();
        return fake.fakePasteboard.plainText();
    }

    // The order of the members matters: the fake must exist before it is put in place by the
    // scope, and home before the hub whose socket path lies in it. They are torn down in reverse.
    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    // No channel process is ever connected to this hub.
    Channel::Hub quietHub{home.file(QStringLiteral("hub.sock"))};
    // Makes quietHub the hub that ClaudeDestination uses during the test, so a send finds no
    // channel unless the test installs another hub.
    ClaudeDestination::HubScope hubScope{quietHub};
};

// ---- Where Claude Code lives

TEST_F(ClaudeTest, HomeFolderAndDesktopSessionsFolder) {
    EXPECT_EQ(ClaudeDestination::claudeHome(), claude());
    // Set but empty counts as unset, as Claude Code itself reads it (it then writes
    // ~/.claude.json and ~/.claude/), never the root of the file system.
    fake.fakeEnv.setValue(QStringLiteral("CLAUDE_CONFIG_DIR"), QString());
    EXPECT_EQ(ClaudeDestination::claudeHome(), home.path() + "/.claude");
    fake.fakeEnv.unset(QStringLiteral("CLAUDE_CONFIG_DIR"));
    EXPECT_EQ(ClaudeDestination::claudeHome(), home.path() + "/.claude");

    EXPECT_EQ(ClaudeDestination::desktopSessionsFolder(), home.file("config/Claude/claude-code-sessions"));
    // Without the variable the sessions are looked for below .config in the home folder.
    fake.fakeEnv.unset(QStringLiteral("XDG_CONFIG_HOME"));
    EXPECT_EQ(ClaudeDestination::desktopSessionsFolder(), home.file(".config/Claude/claude-code-sessions"));
}

// Where Linux installs put the tool: npm's global prefix (moved by the user through npm's
// variable or ~/.npmrc), the native installer's ~/.local/bin, a global npm install in
// /usr/local/bin or /usr/bin, the old local install under Claude Code's home, or anywhere
// on the PATH.
TEST_F(ClaudeTest, ToolInTheKnownPlacesOrOnThePath) {
    // These two places lie outside the temporary home and cannot be emptied by the test. A real
    // tool there would be found even in the case that expects nothing.
    for (const char* path : {"/usr/local/bin/claude", "/usr/bin/claude"})
        if (Proc::isExecutableFile(QString::fromLatin1(path)))
            GTEST_SKIP() << "a real claude is installed at " << path;
    struct Case {
        const char* name;
        QStringList tools;      // executables made under the home folder
        QStringList plainFiles; // files named claude that are not executable
        QByteArray npmrc;       // ~/.npmrc
        std::optional<QString> npmPrefixVariable;
        QString path; // PATH, with <home> for the home folder
        std::optional<QString> known;
        std::optional<QString> onPath;
    };
    // The expected order of the known places is npm's variable, the prefix in ~/.npmrc,
    // ~/.local/bin and then the local install. In the last case the relative folder and the
    // missing one on the PATH are passed over, and tools/claude is found by cliOnPath while
    // knownCLI stays empty.
    const QList<Case> cases = {
        {"nothing anywhere", {}, {}, {}, {}, "/nonexistent-bin", {}, {}},
        {"a file that is not executable", {}, {".claude/local/claude"}, {}, {}, "", {}, {}},
        {"the old local install", {".claude/local/claude"}, {}, {}, {}, "", ".claude/local/claude", {}},
        {"~/.local/bin comes before the local install",
         {".claude/local/claude", ".local/bin/claude"},
         {},
         {},
         {},
         "",
         ".local/bin/claude",
         {}},
        {"the npm prefix from ~/.npmrc comes first",
         {".local/bin/claude", ".npm-global/bin/claude"},
         {},
         "color=false\nprefix = ~/.npm-global\n",
         {},
         "",
         ".npm-global/bin/claude",
         {}},
        {"npm's variable wins over ~/.npmrc",
         {".npm-global/bin/claude", "np/bin/claude"},
         {},
         "prefix=\"${HOME}/.npm-global\"\n",
         "<home>/np",
         "",
         "np/bin/claude",
         {}},
        {"only on the PATH",
         {"tools/claude"},
         {},
         {},
         {},
         "relative/bin:<home>/missing:<home>/tools",
         {},
         "tools/claude"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home per case, because the tools made for one case would otherwise be found in
        // the next.
        TempHome h;
        fake.fakeEnv.setHome(h.path());
        fake.fakeEnv.unset(QStringLiteral("CLAUDE_CONFIG_DIR"));
        for (const QString& t : c.tools)
            fixtures::writeScript(h.file(t), "exit 0");
        for (const QString& f : c.plainFiles)
            writeFile(h.file(f), "#!/bin/sh\n");
        if (!c.npmrc.isEmpty())
            writeFile(h.file(".npmrc"), c.npmrc);
        // The fake environment outlives a case, so the variable has to be unset when a case does
        // not use it.
        if (c.npmPrefixVariable)
            fake.fakeEnv.setValue(QStringLiteral("npm_config_prefix"),
                                  QString(*c.npmPrefixVariable).replace("<home>", h.path()));
        else
            fake.fakeEnv.unset(QStringLiteral("npm_config_prefix"));
        fake.fakeEnv.setValue(QStringLiteral("PATH"), QString(c.path).replace("<home>", h.path()));

        EXPECT_EQ(ClaudeDestination::knownCLI(),
                  c.known ? std::optional<QString>(h.file(*c.known)) : std::nullopt);
        // The PATH is empty in the cases with a known place, so this stays without a result there:
        // the two searches do not fill in for each other.
        EXPECT_EQ(ClaudeDestination::cliOnPath(),
                  c.onPath ? std::optional<QString>(h.file(*c.onPath)) : std::nullopt);
        // Either search is enough to count as installed.
        EXPECT_EQ(ClaudeDestination().isInstalled(), c.known || c.onPath);
    }
}

// A scratch home holding what the real Claude Code CLI (2.1) writes, with CLAUDE_CONFIG_DIR
// exported but empty: everything is read from ~/.claude.json and ~/.claude/.
TEST_F(ClaudeTest, EmptyConfigDirReadsTheFilesTheRealToolWritesInTheHome) {
    // Set to an empty text, not unset: this is the difference the test is about.
    fake.fakeEnv.setValue(QStringLiteral("CLAUDE_CONFIG_DIR"), QString());
    // The test's own process id makes the session file below describe a process that is alive.
    const qint64 me = ::getpid();
    // As `claude mcp add --scope user snagwise -- <exe> --channel` leaves it.
    writeFile(
        home.file(".claude.json"),
        R"({"firstStartTime":"2026-12-26T18:32:35.567Z","migrationVersion":15,)"
        R"("mcpServers":{"snagwise":{"type":"stdio","command":"/opt/x y/snagwise","args":["--channel"],"env":{}}}})");
    // A running interactive session, and the key file the tool keeps beside it.
    writeFile(home.file(QStringLiteral(".claude/sessions/%1.json").arg(me)),
              QStringLiteral(
                  R"({"pid":%1,"sessionId":"b81b67e2-c05a-48e0-9ae0-a006ae0baf60","cwd":"/tmp/ch4/proj",)"
                  R"("startedAt":%2,"procStart":"126624","version":"2.1.358","peerProtocol":1,)"
                  R"("kind":"interactive","entrypoint":"cli","messagingSocketPath":"/tmp/cc-socks/%1.sock",)"
                  R"("name":"proj-06","nameSource":"derived","nameSince":%2})")
                  .arg(me)
                  .arg(now().toMSecsSinceEpoch())
                  .toUtf8());
    // The key file sits in the same folder but does not end in .json. The comparison of the whole
    // table below fails if it is listed.
    writeFile(home.file(QStringLiteral(".claude/sessions/%1.7f43bad4e534f2.key").arg(me)), "secret");
    // An ended session's log in the folder the tool names after the project path.
    setModified(
        writeLogAt(home.file(".claude/projects/-home-me-shop/5d2c0e51-aaaa-4bbb-8ccc-0123456789ab.jsonl"),
                   {{{"type", "user"},
                     {"entrypoint", "cli"},
                     {"cwd", "/home/me/shop"},
                     {"message", QJsonObject{{"role", "user"}, {"content", "Fix the basket total"}}}}}),
        now().addSecs(-120));

    EXPECT_TRUE(Channel::isRegistered());
    // Collected by id because the order plays no part here. Comparing the complete table also
    // catches a thread too many.
    QHash<QString, QString> titles;
    for (const AgentThread& t : read())
        titles.insert(t.id, t.title);
    EXPECT_EQ(titles, (QHash<QString, QString>{
                          {"term:b81b67e2-c05a-48e0-9ae0-a006ae0baf60", "proj-06"},
                          {"term:5d2c0e51-aaaa-4bbb-8ccc-0123456789ab", "Fix the basket total"}}));

    // With the variable pointing elsewhere, none of it is read.
    fake.fakeEnv.setValue(QStringLiteral("CLAUDE_CONFIG_DIR"), claude());
    // The other folder holds no configuration, so the registration in the home must no longer
    // count.
    EXPECT_FALSE(Channel::isRegistered());
    EXPECT_TRUE(read().isEmpty());
}

// ---- Desktop sessions

TEST_F(ClaudeTest, DesktopSessionsTwoLevelsDownWithTitlesDatesAndArchive) {
    // Five seconds before now, in milliseconds, the unit in which the session files give their
    // dates.
    const qint64 t = now().toMSecsSinceEpoch() - 5000;
    // Covers the loose forms at once: the date is a text of digits, the title has leading blanks
    // and a second line, and the folder ends in a slash. The title becomes "Fix the cart" and the
    // subtitle "shop", while the folder is kept as written.
    writeJson(desktop("a/b/local_1.json"), {{"sessionId", "s1"},
                                            {"cwd", "/work/shop/"},
                                            {"title", "  Fix the cart\nmore"},
                                            {"lastActivityAt", QString::number(t)},
                                            {"isArchived", true},
                                            {"cliSessionId", "cli-1"}});
    writeJson(desktop("a/b/local_2.json"),
              {{"sessionId", "s2"}, {"lastActivityAt", 0}, {"createdAt", double(t)}});
    writeJson(desktop("a/b/local_3.json"), {{"sessionId", "s3"}, {"title", "   "}});
    // This file and the next three are left out: the name does not start with local_, the file
    // lies one level too high, the session id is a number, and the content is an array instead of
    // an object.
    writeJson(desktop("a/b/session.json"), {{"sessionId", "ignored-name"}});
    writeJson(desktop("a/local_4.json"), {{"sessionId", "ignored-level"}});
    writeJson(desktop("a/b/local_5.json"), {{"sessionId", 5}});
    writeFile(desktop("a/b/local_6.json"), "[1,2]");
    // The desktop session's command-line session is not listed again from its log.
    writeLog("cli-1", {{{"entrypoint", "cli"}, {"type", "summary"}, {"summary", "from log"}}});

    // Sorted by id so that the checks below can use fixed positions; this test does not look at
    // the order of the list.
    QList<AgentThread> threads = read();
    std::sort(threads.begin(), threads.end(), [](auto& a, auto& b) { return a.id < b.id; });
    ASSERT_EQ(idsOf(threads), (QStringList{"app:s1", "app:s2", "app:s3"}));
    const AgentThread& s1 = threads[0];
    EXPECT_EQ(s1.title, "Fix the cart");
    EXPECT_EQ(s1.subtitle, "shop");
    EXPECT_EQ(s1.folder, "/work/shop/");
    EXPECT_EQ(s1.updated.toMSecsSinceEpoch(), t);
    EXPECT_TRUE(s1.isSettled);
    EXPECT_EQ(s1.source, AgentThread::Source::app);
    EXPECT_EQ(s1.nativeID, "s1");
    EXPECT_FALSE(s1.pid);
    EXPECT_EQ(threads[1].updated.toMSecsSinceEpoch(), t); // createdAt stands in for a 0
    EXPECT_EQ(threads[1].title, "Untitled session");
    EXPECT_FALSE(threads[1].folder);
    EXPECT_EQ(threads[1].subtitle, "");
    EXPECT_EQ(threads[2].title, "Untitled session");
    EXPECT_LT(threads[2].updated, QDateTime::fromSecsSinceEpoch(0)); // no date sorts last
}

// ---- Live sessions

TEST_F(ClaudeTest, LiveSessionsNeedALiveProcessAndTheRightKind) {
    // Most cases use this living process, so that the one field they change decides whether they
    // are listed.
    const qint64 me = ::getpid();
    struct Case {
        const char* id;
        QJsonObject extra;
    } cases[] = {
        {"plain", {}},
        {"cli", {{"entrypoint", "cli"}, {"kind", "interactive"}}},
        {"sdk", {{"entrypoint", "sdk-ts"}}},
        {"background", {{"kind", "background"}}},
        {"odd-types", {{"entrypoint", 3}, {"kind", false}}},
        {"reaped", {{"pid", reapedPid()}}},
        {"zero", {{"pid", 0}}},
        {"negative", {{"pid", -1}}},
        {"fraction", {{"pid", double(me) + 0.5}}},
        {"too-big", {{"pid", 1e12}}},
        {"string-pid", {{"pid", QString::number(me)}}},
        {"no-session", {{"sessionId", QJsonValue()}}},
    };
    // A null in extra removes the key and another value replaces or adds it. That is how
    // "no-session" loses the sessionId set just before.
    for (const Case& c : cases) {
        QJsonObject o{{"pid", me}, {"sessionId", c.id}};
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            if (it.value().isNull())
                o.remove(it.key());
            else
                o.insert(it.key(), it.value());
        writeJson(claude() + "/sessions/" + c.id + ".json", o);
    }
    // A valid session in a file without the .json ending has to be ignored.
    writeJson(claude() + "/sessions/other.txt", {{"pid", me}, {"sessionId", "not-json-name"}});
    QStringList listed = idsOf(read());
    listed.sort();
    // An entrypoint or kind of the wrong type is treated as if it were not there, so "odd-types"
    // is listed. A process id is stricter: a fraction, a text of digits or 1e12, which exceeds 32
    // bits, is refused instead of being converted.
    EXPECT_EQ(listed, (QStringList{"term:cli", "term:odd-types", "term:plain"}));
    // Init (pid 1) belongs to another user here: EPERM still means alive.
    if (::getuid() != 0) {
        // Written after the first comparison, because whether it is listed depends on the user who
        // runs the test.
        writeJson(claude() + "/sessions/init.json", {{"pid", 1}, {"sessionId", "init"}});
        EXPECT_TRUE(idsOf(read()).contains("term:init"));
    }
}

TEST_F(ClaudeTest, LiveSessionTitlesTimesAndStatus) {
    const qint64 me = ::getpid();
    const qint64 ms = now().toMSecsSinceEpoch();
    // Two hours old by its own date, yet expected at 60 seconds before now. The second session's
    // date, ten seconds old, stands as it is, and the third has none and gets the current time.
    writeJson(claude() + "/sessions/a.json", {{"pid", me},
                                              {"sessionId", "old"},
                                              {"updatedAt", double(ms - 7200000)},
                                              {"status", "busy"},
                                              {"name", "Checkout"},
                                              {"cwd", "/Users/me/shop"}});
    writeJson(claude() + "/sessions/b.json", {{"pid", me},
                                              {"sessionId", "recent"},
                                              {"statusUpdatedAt", double(ms - 10000)},
                                              {"status", "idle"},
                                              {"cwd", "/Users/me/shop"}});
    writeJson(claude() + "/sessions/c.json", {{"pid", me}, {"sessionId", "timeless"}, {"name", "  "}});
    QList<AgentThread> threads = read();
    std::sort(threads.begin(), threads.end(), [](auto& a, auto& b) { return a.id < b.id; });
    ASSERT_EQ(idsOf(threads), (QStringList{"term:old", "term:recent", "term:timeless"}));

    EXPECT_EQ(threads[0].updated, now().addSecs(-60));
    EXPECT_TRUE(threads[0].isRunning);
    EXPECT_EQ(threads[0].title, "Checkout");
    EXPECT_EQ(threads[0].subtitle, "shop");
    EXPECT_EQ(threads[0].pid, qint32(me));
    EXPECT_EQ(threads[0].source, AgentThread::Source::terminal);
    EXPECT_FALSE(threads[0].canSendDirectly); // nothing connected
    EXPECT_EQ(threads[1].updated.toMSecsSinceEpoch(), ms - 10000);
    EXPECT_FALSE(threads[1].isRunning);
    // Without a name the title is the last part of the folder.
    EXPECT_EQ(threads[1].title, "shop");
    EXPECT_EQ(threads[2].updated, now());
    // A blank name counts as no name, and with no folder either the fixed title is used.
    EXPECT_EQ(threads[2].title, "Claude Code");
    EXPECT_EQ(threads[2].subtitle, "");
    EXPECT_FALSE(threads[2].isSettled);
}

// ---- Recent logs

QJsonObject user(const QJsonValue& content, bool meta = false) {
    // A user record as it stands in a log. The isMeta key is added just when asked for, so
    // ordinary records lack it altogether.
    QJsonObject r{{"type", "user"}, {"message", QJsonObject{{"role", "user"}, {"content", content}}}};
    if (meta)
        r.insert("isMeta", true);
    return r;
}

TEST_F(ClaudeTest, LogTitlesFollowTheirPrecedence) {
    // Put first in most cases: the entrypoint "cli" is what makes a log eligible, and "site" is
    // the title left when nothing better is found.
    const QJsonObject cli{{"entrypoint", "cli"}, {"cwd", "/w/site"}};
    const QJsonObject imageThenText{
        {"type", "user"},
        {"message",
         QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "image"}},
                                            QJsonObject{{"type", "text"}, {"text", "Make it blue"}}}}}}};
    // A custom title beats an AI title in either order, and the first of two summaries wins. A
    // prompt skips command tags, meta records and images. A blank summary is not replaced by the
    // prompt: the title falls to the folder "site". Without an entrypoint, or with an SDK one
    // first, the log is not listed.
    struct Case {
        const char* id;
        QList<QJsonObject> records;
        const char* title; // nullptr: not listed
    } cases[] = {
        {"ai-then-custom",
         {cli,
          {{"type", "ai-title"}, {"aiTitle", "AI"}},
          {{"type", "custom-title"}, {"customTitle", "Mine"}}},
         "Mine"},
        {"custom-then-ai",
         {cli,
          {{"type", "custom-title"}, {"customTitle", "Mine"}},
          {{"type", "ai-title"}, {"aiTitle", "AI"}}},
         "Mine"},
        {"two-summaries",
         {cli, {{"type", "summary"}, {"summary", "First"}}, {{"type", "summary"}, {"summary", "Second"}}},
         "First"},
        {"prompt",
         {cli, user("<command-name>/clear</command-name>"), user("meta words", true), imageThenText},
         "Make it blue"},
        {"blank-title", {cli, {{"type", "summary"}, {"summary", "   "}}, user("the prompt")}, "site"},
        {"no-folder", {{{"entrypoint", "cli"}}}, "Claude Code"},
        {"no-entrypoint", {{{"cwd", "/w"}}, user("hi")}, nullptr},
        {"first-entrypoint-wins", {cli, {{"entrypoint", "sdk"}}, user("hi")}, "hi"},
        {"sdk", {{{"entrypoint", "sdk-py"}}, user("hi")}, nullptr},
    };
    for (const Case& c : cases)
        writeLog(c.id, c.records);
    // None of these four files may add a thread: no records, no usable records, the wrong ending,
    // and a log that lies directly in projects. The count at the end proves it.
    writeFile(claude() + "/projects/p/empty.jsonl", "");
    writeFile(claude() + "/projects/p/garbage.jsonl", "not json\n[1]\n");
    writeFile(claude() + "/projects/p/other.json", jsonLines({cli}));
    writeFile(claude() + "/projects/loose.jsonl", jsonLines({cli})); // not inside a project folder

    QHash<QString, QString> titles;
    for (const AgentThread& t : read()) {
        titles.insert(t.id, t.title);
        EXPECT_EQ(t.source, AgentThread::Source::terminal);
        EXPECT_FALSE(t.pid);
        EXPECT_EQ(t.id, "term:" + t.nativeID);
    }
    for (const Case& c : cases) {
        const QString id = QStringLiteral("term:") + QString::fromUtf8(c.id);
        if (c.title)
            EXPECT_EQ(titles.value(id), QString::fromUtf8(c.title)) << c.id;
        else
            EXPECT_FALSE(titles.contains(id)) << c.id;
    }
    // Nine cases less the two that must not be listed. A larger number means that one of the extra
    // files got in.
    EXPECT_EQ(titles.size(), 7);
}

TEST_F(ClaudeTest, LogsCutOffByAgeAndHead) {
    const QJsonObject cli{{"entrypoint", "cli"}, {"cwd", "/w/site"}};
    // The limit itself is already too old: a log of exactly this age is dropped and one a minute
    // younger is kept.
    const qint64 cutoff = ClaudeDestination::recentSeconds;
    writeLog("at-cutoff", {cli}, cutoff);
    writeLog("after-cutoff", {cli}, cutoff - 60);
    // A title past the head is never seen; the cut record at the end is skipped.
    QByteArray big = jsonLines({cli, user("head prompt")});
    // The summary text alone fills the head, so its line is cut off before the closing quote and
    // cannot be parsed. The title stays "head prompt" instead of becoming a row of x, and the
    // custom title behind it is out of reach.
    big +=
        "{\"type\":\"summary\",\"summary\":\"" + QByteArray(ClaudeDestination::logHeadBytes, 'x') + "\"}\n";
    big += jsonLines({{{"type", "custom-title"}, {"customTitle", "too late"}}});
    writeFile(claude() + "/projects/p/big.jsonl", big);
    setModified(claude() + "/projects/p/big.jsonl", now().addSecs(-30));
    // A live session keeps its log out of the recent list.
    writeJson(claude() + "/sessions/live.json", {{"pid", qint64(::getpid())}, {"sessionId", "live"}});
    writeLog("live", {cli});

    QHash<QString, AgentThread> byID;
    for (const AgentThread& t : read())
        byID.insert(t.id, t);
    EXPECT_FALSE(byID.contains("term:at-cutoff"));
    // Must hold before the lookups with brackets, which would quietly insert an empty thread for a
    // missing id.
    ASSERT_TRUE(byID.contains("term:after-cutoff"));
    EXPECT_EQ(byID["term:after-cutoff"].updated, now().addSecs(-(cutoff - 60)));
    EXPECT_EQ(byID["term:big"].title, "head prompt");
    ASSERT_TRUE(byID.contains("term:live"));
    // A process id shows that the entry came from the session file and not from the log of the
    // same name.
    EXPECT_TRUE(byID["term:live"].pid);
}

TEST_F(ClaudeTest, OnlyTheNewest150LogsAreOpenedAndAtMost40Listed) {
    const QJsonObject cli{{"entrypoint", "cli"}};
    // Has no entrypoint, so the log is opened and then left out, while still using up one of the
    // 150 places.
    const QJsonObject unlisted{{"cwd", "/w"}};
    // Pads with zeros to three digits: 7 becomes "s007".
    const auto name = [](int i) { return QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')); };
    // 150 newest logs that are not listable hide 50 older ones that are.
    for (int i = 0; i < 200; ++i)
        writeLog(name(i), {i < 150 ? unlisted : cli}, 100 + i, QStringLiteral("proj%1").arg(i % 7));
    // Numbers 0 to 149 are the newest and not listable. The listable ones from 150 on are 250
    // seconds old or more and are never opened, so the result is empty. The logs are spread over
    // seven folders, which shows that the limit holds for all folders together.
    EXPECT_TRUE(read().isEmpty());

    // Make 60 of the newest listable: 40 come back, newest first.
    for (int i = 0; i < 60; ++i)
        writeLog(name(i), {cli}, 100 + i, QStringLiteral("proj%1").arg(i % 7));
    const QList<AgentThread> threads = read();
    // Sixty listable logs lie within the newest 150, with ages from 100 to 159 seconds. The forty
    // youngest are kept, so the list runs from s000 to s039.
    ASSERT_EQ(threads.size(), ClaudeDestination::maxRecentThreads);
    EXPECT_EQ(threads.first().nativeID, "s000");
    EXPECT_EQ(threads.last().nativeID, "s039");
}

TEST(ClaudeText, PromptTextAndMillis) {
    // Several text parts are joined with a line feed, giving "a\nb".
    const QJsonArray ab{QJsonObject{{"type", "text"}, {"text", "a"}},
                        QJsonObject{{"type", "text"}, {"text", "b"}}};
    const QJsonArray imageText{QJsonObject{{"type", "image"}},
                               QJsonObject{{"type", "text"}, {"text", "only"}}};
    // One element that is not an object makes the whole content unusable, even though a text part
    // stands beside it.
    const QJsonArray mixed{QJsonObject{{"type", "text"}, {"text", "x"}}, 3};
    // An absent text means that the content offers no prompt to use as a title.
    struct Case {
        QJsonValue content;
        std::optional<QString> text;
    } cases[] = {
        {QJsonValue("  hello  "), QString("hello")},
        {ab, QString("a\nb")},
        {imageText, QString("only")},
        {mixed, std::nullopt},
        {QJsonValue(5), std::nullopt},
        {QJsonValue(QJsonValue::Undefined), std::nullopt},
        {QJsonValue("<system-reminder a=\"1\">\nx\n</system-reminder> real <b>bold</b> words"),
         QString("real  words")},
        {QJsonValue("<command-name>/x</command-name>"), std::nullopt},
        {QJsonValue("<unclosed> text"), std::nullopt},
    };
    // A tag pair goes together with what it encloses. From "real <b>bold</b> words" the blanks on
    // both sides remain, hence the two in "real  words". An opening tag without its end spoils the
    // whole text.
    for (const Case& c : cases)
        EXPECT_EQ(ClaudeDestination::promptText(c.content), c.text);

    EXPECT_EQ(ClaudeDestination::millis(1500)->toMSecsSinceEpoch(), 1500);
    // A text made of digits is read like the number itself.
    EXPECT_EQ(ClaudeDestination::millis(QJsonValue("1500"))->toMSecsSinceEpoch(), 1500);
    // Zero and negative values are no dates, and text is not trimmed: " 1500" is refused although
    // "1500" is accepted. 1e300 is far beyond what a millisecond count can hold.
    for (const QJsonValue& v : {QJsonValue(-5), QJsonValue(0), QJsonValue("abc"), QJsonValue(" 1500"),
                                QJsonValue(true), QJsonValue(1e300), QJsonValue()})
        EXPECT_FALSE(ClaudeDestination::millis(v));
}

// ---- Delivery

TEST(ClaudeShell, ShellQuote) {
    // A harmless path goes in double quotes, where blanks lose their meaning.
    EXPECT_EQ(ClaudeDestination::shellQuote("/Users/me/My Project"), "\"/Users/me/My Project\"");
    // A dollar sign would be expanded inside double quotes, so single quotes are used.
    EXPECT_EQ(ClaudeDestination::shellQuote("/a/$x"), "'/a/$x'");
    // A single quote cannot be written inside single quotes. The text is closed after it, an
    // escaped quote follows, and a new quoted part holds the s.
    EXPECT_EQ(ClaudeDestination::shellQuote("/a/$x/it's"), "'/a/$x/it'\\''s'");
    // An apostrophe without other special characters fits in double quotes and needs no such
    // splitting.
    EXPECT_EQ(ClaudeDestination::shellQuote("/a/it's"), "\"/a/it's\"");
    // Empty text must still give a pair of quotes, or the argument would vanish from the command.
    EXPECT_EQ(ClaudeDestination::shellQuote(""), "\"\"");
}

TEST_F(ClaudeTest, ResumeScriptRunsTheToolInTheSessionsFolder) {
    const QString tool = installTool();
    const QString folder = home.file(nasty);
    // The folder really has to exist, because the script changes into it before starting the tool
    // and stops if that fails.
    QDir().mkpath(folder);
    AgentThread thread{.id = "term:abcdefgh-12",
                       .app = AppID::claude,
                       .folder = folder,
                       .source = AgentThread::Source::terminal,
                       .nativeID = "abcdefgh-12"};
    ClaudeDestination d;
    // The thread has no process id, so it is an ended session and is resumed in a new terminal.
    EXPECT_EQ(
        d.send({.prompt = "the prompt"}, thread),
        SendOutcome::opened("Copied and resumed in Terminal. Paste with Ctrl+Shift+V and press Return."));
    EXPECT_EQ(clipboard(), "the prompt");
    // The file name uses the first eight characters of the identifier: "abcdefgh-12" gives
    // "abcdefgh", and the shorter "short" below is used whole.
    const QString script = Sender::root().toLocalFile() + "/resume-abcdefgh.command";
    EXPECT_EQ(fake.fakeWorkspace.terminalScripts, QStringList{script});
    EXPECT_EQ(QString::fromUtf8(fixtures::readAll(script)), "#!/bin/sh\ncd " + shellQuote(folder) +
                                                                " && exec " + shellQuote(tool) +
                                                                " --resume \"abcdefgh-12\"\n");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &st), 0);
    // The mask keeps the special bits above the permissions too, so a stray set-user-id bit would
    // also fail the check.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "executable, and for its owner only";
    // Running the script in a real shell shows that the quoting works, beyond matching the
    // expected text.
    runScript(script);

    // With a folder that is not absolute the session starts at home.
    thread.nativeID = "short";
    thread.folder = "relative/dir";
    d.send({.prompt = "p"}, thread);
    runScript(Sender::root().toLocalFile() + "/resume-short.command");

    const auto calls = fixtures::recordedCalls(tool);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].args, (QStringList{"--resume", "abcdefgh-12"}));
    // The folder's name holds quotes, a dollar sign, backticks and a line feed. Equality here
    // means that the shell changed none of them.
    EXPECT_EQ(cwdOf(tool, 0), folder);
    EXPECT_EQ(calls[1].args, (QStringList{"--resume", "short"}));
    EXPECT_EQ(cwdOf(tool, 1), home.path());

    // An identifier that would leave the file name's character set is refused.
    for (const QString bad : {"../../x", "a b", "", "ab$c"}) {
        // The identifier goes into a file name and a command line, which is why even the empty one
        // is refused.
        thread.nativeID = bad;
        EXPECT_EQ(failureOf([&] { d.send({.prompt = "p"}, thread); }),
                  "Can't resume this session: its identifier holds characters other than letters, digits, "
                  "\"-\" and "
                  "\"_\".")
            << bad.toStdString();
    }
    // Still the two from above: the refused identifiers opened no terminal.
    EXPECT_EQ(fake.fakeWorkspace.terminalScripts.size(), 2);
}

TEST_F(ClaudeTest, StartScriptReadsThePromptFileWhenItRuns) {
    const QString tool = installTool();
    const QString feedback = home.file("fb " + nasty);
    const QString project = home.file("proj " + nasty);
    QDir().mkpath(project);
    // Differs from the text written later, so the recorded argument tells when the file was read.
    writeFile(feedback + "/prompt.md", "old");
    const PreparedPrompt prompt{.prompt = "old", .folder = QUrl::fromLocalFile(feedback)};
    ClaudeDestination d;
    // Blanks at both ends are expected to go, while the line feed in the middle stays. The rest
    // would run or expand if it were quoted badly.
    const QString title = QStringLiteral("  It's \"$(rm -rf)\" `x` \\ !\nline  ");
    EXPECT_EQ(d.start(prompt, {.name = "p", .path = project}, title, ClaudeOpenIn::terminal),
              SendOutcome::opened("Started in Terminal."));
    const QString script = feedback + "/start.command";
    EXPECT_EQ(fake.fakeWorkspace.terminalScripts, QStringList{script});
    // The title is in single quotes because of its dollar sign and backticks. The prompt is not in
    // the script at all: the shell puts in the file's content when it runs, and the double quotes
    // around the substitution keep that content in one argument.
    EXPECT_EQ(QString::fromUtf8(fixtures::readAll(script)),
              "#!/bin/sh\ncd " + shellQuote(project) + " && exec " + shellQuote(tool) +
                  " -n 'It'\\''s \"$(rm -rf)\" `x` \\ !\nline' \"$(cat " +
                  shellQuote(feedback + "/prompt.md") + ")\"\n");
    const QString changed = QStringLiteral("new prompt with $HOME, `x`, \"q\" and\nlines");
    // Changed after the script was written and before it runs. The tool must receive this text,
    // and the shell does not expand what a substitution returns, so $HOME and `x` arrive as they
    // are.
    writeFile(feedback + "/prompt.md", changed.toUtf8());
    runScript(script);
    EXPECT_TRUE(clipboard().isEmpty()); // the terminal start never touches the clipboard

    // A blank title gives no -n.
    d.start(prompt, {.name = "p", .path = project}, " \n\t", ClaudeOpenIn::terminal);
    // The second start has written the same file anew, so the script read here is no longer the
    // one with the title.
    EXPECT_FALSE(QString::fromUtf8(fixtures::readAll(script)).contains(" -n "));
    runScript(script);

    const auto calls = fixtures::recordedCalls(tool);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].args, (QStringList{"-n", "It's \"$(rm -rf)\" `x` \\ !\nline", changed}));
    EXPECT_EQ(cwdOf(tool, 0), project);
    // Without the title the prompt is the first and sole argument.
    EXPECT_EQ(calls[1].args, (QStringList{changed}));
}

TEST_F(ClaudeTest, WithoutTheToolNothingIsWritten) {
    AgentThread thread{
        .id = "term:abc", .app = AppID::claude, .source = AgentThread::Source::terminal, .nativeID = "abc"};
    ClaudeDestination d;
    // The failure comes after the prompt was copied, so the user can still paste it by hand.
    EXPECT_EQ(failureOf([&] { d.send({.prompt = "keep me"}, thread); }), "Can't find the claude command.");
    EXPECT_EQ(clipboard(), "keep me");
    const QString feedback = home.file("fb");
    EXPECT_EQ(failureOf([&] {
                  d.start({.folder = QUrl::fromLocalFile(feedback)}, {.path = "/"}, "",
                          ClaudeOpenIn::terminal);
              }),
              "Can't find the claude command.");
    // Both ways must fail before a script is written or a terminal opened; a script without a tool
    // to start would be of no use.
    EXPECT_TRUE(fake.fakeWorkspace.terminalScripts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Sender::root().toLocalFile() + "/resume-abc.command"));
    EXPECT_FALSE(QFileInfo::exists(feedback + "/start.command"));
}

TEST_F(ClaudeTest, DesktopLinksCarryThePromptUnchanged) {
    ClaudeDestination d;
    // The nativeID differs from the part after "app:" in the id, which shows that the link is
    // built from nativeID.
    AgentThread app{
        .id = "app:s 1", .app = AppID::claude, .source = AgentThread::Source::app, .nativeID = "s 1&x"};
    EXPECT_EQ(d.send({.prompt = "hi"}, app),
              SendOutcome::opened("Copied and opened in Claude. Paste with Ctrl+V and press Return."));
    EXPECT_EQ(clipboard(), "hi");
    ASSERT_EQ(fake.fakeWorkspace.openedURLs.size(), 1);
    // The blank becomes %20 and the ampersand %26; left as it is, the ampersand would begin a
    // second parameter and cut the session to "s 1".
    EXPECT_EQ(fake.fakeWorkspace.openedURLs[0].toString(QUrl::FullyEncoded),
              "claude://code/continue?session=s%201%26x");
    EXPECT_EQ(fake.fakeWorkspace.openActivations, QList<bool>{true});

    // Holds the characters that carry meaning in a query, and one outside ASCII.
    const QString text = QStringLiteral("1+1 & a=b ? #x ü");
    const PreparedPrompt prompt{
        .prompt = text,
        .crops = {QUrl::fromLocalFile("/f/crop 1.png"), QUrl::fromLocalFile("/f/c+2.png")},
        .screens = {QUrl::fromLocalFile("/f/screen.png")}};
    EXPECT_EQ(
        d.start(prompt, {.path = "/w/my site"}, "ignored", ClaudeOpenIn::app),
        SendOutcome::opened("New thread opened in Claude with the prompt filled in. Press Return to send."));
    const QUrl link = fake.fakeWorkspace.openedURLs.value(1);
    EXPECT_EQ(link.scheme() + "://" + link.host() + link.path(), "claude://code/new");
    // The crops are passed as repeated file items in their order. Neither the screen image nor the
    // title given to start appears in the link.
    const QList<QPair<QString, QString>> items{
        {"q", text}, {"folder", "/w/my site"}, {"file", "/f/crop 1.png"}, {"file", "/f/c+2.png"}};
    EXPECT_EQ(QUrlQuery(link).queryItems(QUrl::FullyDecoded), items);
    // The plus sign must be written as %2B, because many readers of a query turn a bare plus into
    // a blank.
    EXPECT_TRUE(link.toString(QUrl::FullyEncoded).contains("q=1%2B1%20%26%20a%3Db"));

    // A refused link still leaves the prompt on the clipboard.
    fake.fakeWorkspace.openResult = false;
    // Emptied first, so that the text found below can only come from the refused attempt.
    fake.fakePasteboard.setPlainText({});
    // What counts is that an error is reported; its wording is left open here.
    EXPECT_NE(failureOf([&] { ClaudeDestination::newSession({.prompt = "again"}, std::nullopt); }),
              "no error");
    EXPECT_EQ(clipboard(), "again");
}

TEST_F(ClaudeTest, LiveThreadWithoutChannelGoesToItsTerminal) {
    // A child of this process stands for the session; this process is its "terminal".
    const pid_t child = ::fork();
    // The child sleeps until it is killed below, so its process id stays valid while the sends are
    // tried.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const qint64 me = ::getpid();
    // The thread claims that it can be sent to directly, but nothing is connected to quietHub. The
    // send goes by the hub and takes the terminal way, so an outdated flag in a list does no harm.
    AgentThread live{.id = "term:x",
                     .app = AppID::claude,
                     .source = AgentThread::Source::terminal,
                     .nativeID = "x",
                     .pid = qint32(child),
                     .canSendDirectly = true};
    ClaudeDestination d;
    struct Case {
        QString name;
        QString text;
    } cases[] = {{"Konsole", "Copied. Paste in Konsole with Ctrl+Shift+V and press Return."},
                 {"", "Copied. Paste in its terminal with Ctrl+Shift+V and press Return."}};
    for (const Case& c : cases) {
        // The session's own process is not in the list of running applications. Its parent is, and
        // that is the one to be brought to the front.
        fake.fakeWorkspace.running = {
            {.pid = me, .bundleID = "org.kde.konsole", .name = c.name, .executablePath = "/usr/bin/konsole"}};
        // Cleared for each case, otherwise the activation from the first would be counted again in
        // the second.
        fake.fakeWorkspace.activated.clear();
        EXPECT_EQ(d.send({.prompt = "go"}, live), SendOutcome::opened(c.text));
        EXPECT_EQ(fake.fakeWorkspace.activated, QList<qint64>{me});
        EXPECT_EQ(clipboard(), "go");
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The session has ended since the list was read: only the paste instruction.
    EXPECT_EQ(d.send({.prompt = "go"}, live),
              SendOutcome::opened(
                  "Copied. Paste it in the session's terminal with Ctrl+Shift+V and press Return."));
    // A thread that still carries the id of an ended process is not resumed by itself, so no
    // script was opened.
    EXPECT_TRUE(fake.fakeWorkspace.terminalScripts.isEmpty());
}

// Polls a condition for a few seconds (the hub works on its own thread).
template <class F> bool eventually(F f) {
    // Up to 500 checks ten milliseconds apart, about five seconds. The condition is asked once
    // more at the end, so it must be harmless to repeat.
    for (int i = 0; i < 500 && !f(); ++i)
        ::usleep(10000);
    return f();
}

TEST_F(ClaudeTest, LiveThreadLoadingTheChannelGetsThePromptThroughTheHub) {
    // A session whose arguments load the channel ("$0" of the shell), with this program's
    // channel server as its child, as Claude Code starts it.
    Channel::Hub hub(Channel::socketPath(home.path()));
    // Replaces quietHub until the end of this test, for both the listing and the sends.
    ClaudeDestination::HubScope useHub(hub);
    hub.start(true);
    // Listening comes before the session starts, so that the channel server can connect at its
    // first attempt instead of waiting for a retry.
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    const QByteArray homeBytes = QFile::encodeName(home.path());
    const pid_t session = ::fork();
    // The group of its own lets one signal end the shell, sleep and the server together. The sleep
    // holds the server's input open, since end of input would make it exit, and the final true
    // gives the shell more to do, so it stays as the server's parent.
    if (session == 0) {
        ::setpgid(0, 0);
        ::setenv("HOME", homeBytes.constData(), 1);
        ::execl("/bin/sh", "sh", "-c", "sleep 60 | \"$1\" --channel; true", "claude --server:snagwise",
                SNAGWISE_BINARY, (char*)nullptr);
        ::_exit(127);
    }
    const pid_t other = ::fork(); // a session without the channel
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    // The fork returns before the child has become the shell, so its arguments have to be waited
    // for. The connection takes longer still and is checked separately.
    ASSERT_TRUE(eventually([&] { return Channel::sessionLoadsChannel(qint32(session)); }));
    ASSERT_TRUE(eventually([&] { return hub.canSend(qint32(session)); }));

    writeJson(claude() + "/sessions/s.json", {{"pid", qint64(session)}, {"sessionId", "s"}});
    writeJson(claude() + "/sessions/o.json", {{"pid", qint64(other)}, {"sessionId", "o"}});
    QHash<QString, bool> direct;
    for (const AgentThread& t : read())
        direct.insert(t.id, t.canSendDirectly);
    // Both sessions are alive and listed; loading the channel is what sets them apart.
    EXPECT_EQ(direct, (QHash<QString, bool>{{"term:s", true}, {"term:o", false}}));

    ClaudeDestination d;
    // The flag for direct sending is left unset, and the prompt still goes through the hub.
    AgentThread live{.id = "term:s",
                     .app = AppID::claude,
                     .source = AgentThread::Source::terminal,
                     .nativeID = "s",
                     .pid = qint32(session)};
    EXPECT_EQ(d.send({.prompt = "through the channel"}, live), SendOutcome::sent());
    // A prompt that went through the channel must not replace what the user has on the clipboard.
    EXPECT_TRUE(clipboard().isEmpty());
    // The other session is connected through the same client but does not load the channel.
    live.pid = qint32(other);
    EXPECT_EQ(d.send({.prompt = "pasted"}, live),
              SendOutcome::opened(
                  "Copied. Paste it in the session's terminal with Ctrl+Shift+V and press Return."));
    EXPECT_EQ(clipboard(), "pasted");

    ::kill(-session, SIGKILL);
    ::kill(other, SIGKILL);
    // Killed children stay as dead entries until they are waited for.
    for (pid_t child : {session, other})
        ::waitpid(child, nullptr, 0);
}

} // namespace

TEST_F(ClaudeTest, APromptTooLongForOneArgumentIsRefusedBeforeAnythingRuns) {
    const QString tool = installTool();
    const QString feedback = home.file("fb");
    const QString project = home.file("proj");
    QDir().mkpath(project);
    ClaudeDestination d;
    // Trailing line feeds are dropped by the shell: exactly the limit still goes.
    const QString fits = QString(131071, 'x') + "\n\n";
    // The file has 131073 bytes. The command substitution drops the two final line feeds, which
    // leaves 131071, the most that is allowed.
    writeFile(feedback + "/prompt.md", fits.toUtf8());
    EXPECT_EQ(d.start({.prompt = fits, .folder = QUrl::fromLocalFile(feedback)}, {.path = project}, "",
                      ClaudeOpenIn::terminal),
              SendOutcome::opened("Started in Terminal."));
    // The traces of the start that succeeded are removed, so the checks at the end speak of the
    // refused one.
    QFile::remove(feedback + "/start.command");
    fake.fakeWorkspace.terminalScripts.clear();

    // One byte over the limit. Linux allows 131072 bytes for one argument including the zero byte
    // that ends it.
    const QString tooLong = QString(131072, 'x');
    writeFile(feedback + "/prompt.md", tooLong.toUtf8());
    EXPECT_EQ(
        failureOf([&] {
            d.start({.prompt = tooLong, .folder = QUrl::fromLocalFile(feedback)}, {.path = project}, "",
                    ClaudeOpenIn::terminal);
        }),
        "claude can't take an argument of 131072 bytes: Linux passes at most 131071 bytes in one argument.");
    EXPECT_TRUE(fake.fakeWorkspace.terminalScripts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(feedback + "/start.command"));
    // This test runs no script itself, so an empty record means that neither start launched the
    // tool to find out whether the prompt fits.
    EXPECT_TRUE(fixtures::recordedCalls(tool).isEmpty());
}
