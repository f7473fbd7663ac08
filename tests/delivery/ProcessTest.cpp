/*
 * Runs the process runner, tool lookup, process-tree reader and read-only database opener against
 * real processes and files, with only the platform services faked. Tests write small shell scripts
 * into a temporary home, run them and compare the exact output or failure text. Scripts that start
 * a background child write its pid to a file, so a test can follow that child through /proc
 * afterwards. All fixtures share one base that installs the fake platform, which is where the
 * environment and workspace come from.
 */
#include "delivery/Process.h"
#include "core/Failures.h"
#include "delivery/Fixtures.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A process is gone when /proc has no entry for it or it is a zombie nobody reaped yet.
bool processGone(int32_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter is looked for after the last ')' because the process name stands in
    // parentheses and may hold spaces and parentheses itself: in "42 (odd (name) x) Z 1" the Z is
    // two characters past the last one.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Whether the process is gone within two seconds.
bool goesSoon(int32_t pid) {
    return waitFor([pid] { return processGone(pid); }, 2000);
}

// Waits up to five seconds (500 turns of 10 ms) for a script to write its pid. If none comes the
// result is 0, so callers check for more than 1 first: kill with pid 0 would signal the test's own
// process group.
int32_t readPid(const QString& file) {
    for (int i = 0; i < 500 && fixtures::readAll(file).trimmed().isEmpty(); ++i)
        QThread::msleep(10);
    return fixtures::readAll(file).trimmed().toInt();
}

class ProcTest : public ::testing::Test {
protected:
    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    QString tool(const QString& name, const QString& body) {
        return fixtures::writeScript(home.file(name), body);
    }
};

TEST_F(ProcTest, FailureMessages) {
    struct Case {
        const char* body;
        QStringList args;
        std::optional<QString> label;
        QString expected;
    };
    // Trimmed standard error is the message if there is any. Otherwise it is built from the label,
    // or the script's file name, and at most two arguments: four arguments give "kestrel thread
    // send failed (1).", none leaves two spaces in "tool  failed (3).", and a tool ended by
    // SIGTERM reports the signal number, 15.
    const QList<Case> cases = {
        {"echo '  warning: old config' >&2; echo 'error: no such thread' >&2; exit 2",
         {QStringLiteral("queue")},
         QStringLiteral("codex"),
         QStringLiteral("warning: old config\nerror: no such thread")},
        {"exit 1",
         {QStringLiteral("thread"), QStringLiteral("send"), QStringLiteral("T1"), QStringLiteral("-")},
         QStringLiteral("kestrel"),
         QStringLiteral("kestrel thread send failed (1).")},
        {"printf ' \\n\\t\\n' >&2; exit 3", {}, std::nullopt, QStringLiteral("tool  failed (3).")},
        {"kill -TERM $$", {QStringLiteral("one")}, std::nullopt, QStringLiteral("tool one failed (15).")},
    };
    for (const Case& c : cases) {
        const QString exe = tool(QStringLiteral("tool"), QString::fromUtf8(c.body));
        EXPECT_EQ(fixtures::failureOf([&] { Proc::runSync(exe, c.args, std::nullopt, c.label); }), c.expected)
            << c.body;
    }
}

TEST_F(ProcTest, ReturnsStandardOutputAndPassesLargeInputWhole) {
    // cat writes back while we are still writing: both directions must flow at once.
    QByteArray big(1 << 20, 'x');
    // Letters at every 997th byte make the content uneven, so a lost or swapped chunk shows.
    // Offset 0 gets 'a', offset 997 gets 'j' (997 % 26 = 9) and offset 1994 gets 's' (18).
    for (int i = 0; i < big.size(); i += 997)
        big[i] = char('a' + i % 26);
    const QString cat = tool(QStringLiteral("cat"), QStringLiteral("cat; head -c 300000 /dev/zero >&2"));
    EXPECT_EQ(Proc::runSync(cat, {}, QString::fromLatin1(big)), big);

    // printf repeats its format for each argument, so the bars mark the boundaries: "a b" stays
    // one argument and the empty one shows as two bars in a row.
    const QString argsTool = tool(QStringLiteral("args"), QStringLiteral("printf '%s|' \"$@\""));
    EXPECT_EQ(Proc::runSync(argsTool, {QStringLiteral("a b"), QString(), QStringLiteral("ü")}),
              QByteArray("a b||ü|"));
    EXPECT_EQ(Proc::run(argsTool, {QStringLiteral("async")}).get(), QByteArray("async|"));
}

TEST_F(ProcTest, ToolThatIgnoresItsInputDecidesByExitStatus) {
    const QString text = QString(1 << 20, QLatin1Char('y'));
    // The megabyte is never read. That must neither turn exit 0 into an error nor replace the exit
    // status in the message for exit 5.
    EXPECT_EQ(Proc::runSync(tool(QStringLiteral("quiet"), QStringLiteral("exit 0")), {}, text), QByteArray());
    EXPECT_EQ(fixtures::failureOf(
                  [&] { Proc::runSync(tool(QStringLiteral("bad"), QStringLiteral("exit 5")), {}, text); }),
              QStringLiteral("bad  failed (5)."));
}

// What is kept of a tool's output is bounded: standard output past the limit ends the
// tool (and what it started) as a failure; standard error gives only its head to the
// message, never cut inside a character.
TEST_F(ProcTest, OutputIsBounded) {
    const QString pidFile = home.file(QStringLiteral("writer.pid"));
    const QString endless =
        tool(QStringLiteral("endless"), QStringLiteral("cat /dev/zero &\necho $! > '%1'\nwait").arg(pidFile));
    EXPECT_EQ(fixtures::failureOf([&] {
                  Proc::runSync(endless, {QStringLiteral("thread"), QStringLiteral("list")}, std::nullopt,
                                QStringLiteral("kestrel"));
              }),
              QStringLiteral("kestrel thread list wrote more than 32 MB of output and was stopped."));
    const int32_t writer = readPid(pidFile);
    ASSERT_GT(writer, 1);
    // The writer is the script's child, not ours, so it can't be waited for directly; its end is
    // seen by polling /proc.
    EXPECT_TRUE(goesSoon(writer)) << "what the tool started went on writing";

    // Just under the limit is an answer.
    const QString large =
        tool(QStringLiteral("large"), QStringLiteral("head -c %1 /dev/zero").arg(Proc::outputLimit));
    EXPECT_EQ(Proc::runSync(large, {}).size(), Proc::outputLimit);

    struct Case {
        const char* name;
        QString stderrBody; // shell that writes standard error, then the tool exits 1
        QString expected;
    };
    const QString head(Proc::errorHeadBytes, QLatin1Char('e'));
    // The head is counted in bytes, and 'e' is one byte, so the expected text can be built by
    // character count. The ellipsis, U+2026, appears only where something was cut, never after a
    // message that fits.
    const QList<Case> cases = {
        {"a short message is whole", QStringLiteral("echo 'Error: no such session' >&2"),
         QStringLiteral("Error: no such session")},
        {"a flood is cut to its head",
         QStringLiteral("head -c %1 /dev/zero | tr '\\0' e >&2; head -c 4000000 /dev/zero >&2")
             .arg(Proc::errorHeadBytes),
         head + QChar(0x2026)},
        // One byte of "é" (two bytes) falls inside the head: it is dropped, not shown as
        // a replacement character.
        {"a character across the cut",
         QStringLiteral("head -c %1 /dev/zero | tr '\\0' e >&2; printf '\\303\\251tail' >&2")
             .arg(Proc::errorHeadBytes - 1),
         QString(Proc::errorHeadBytes - 1, QLatin1Char('e')) + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString exe = tool(QStringLiteral("noisy"), c.stderrBody + QStringLiteral("\nexit 1"));
        EXPECT_EQ(fixtures::failureOf([&] { Proc::runSync(exe, {}); }), c.expected);
    }
}

// Standard input is complete before the tool starts: a tool that looks at its input
// finds all of it there, so ending the program half-way can never hand it a cut prompt.
TEST_F(ProcTest, InputIsWholeBeforeTheToolStarts) {
    const QString text = QString(3 << 20, QLatin1Char('p')) + QStringLiteral(" end");
    // stat -L follows /dev/stdin to what is open there and prints its size, here 3 * 1048576 + 4 =
    // 3145732 bytes. A pipe would report 0, so the input has to be a file that is already written.
    const QString probe =
        tool(QStringLiteral("probe"), QStringLiteral("stat -L -c %s /dev/stdin; cat > /dev/null"));
    EXPECT_EQ(Proc::runSync(probe, {}, text).trimmed(), QByteArray::number(text.toUtf8().size()));
}

TEST_F(ProcTest, LaunchFailuresComeFromTheSystem) {
    const QString plain = home.file(QStringLiteral("not-executable"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // One path does not exist and the other lacks the execute bit. Neither ever runs, so there is
    // no exit status to report.
    for (const QString& exe : {home.file(QStringLiteral("missing")), plain}) {
        EXPECT_THROW(Proc::runSync(exe, {}), SystemError) << exe.toStdString();
    }
}

TEST_F(ProcTest, OverrunningToolIsEndedWithItsProcessGroup) {
    const QString pidFile = home.file(QStringLiteral("child.pid"));
    // The child sleeps for 30 seconds, far longer than the two that goesSoon allows, so its early
    // end shows that the time limit reached the whole group and not just the script.
    const QString hang =
        tool(QStringLiteral("hang"), QStringLiteral("sleep 30 &\necho $! > '%1'\nwait").arg(pidFile));
    EXPECT_EQ(fixtures::failureOf([&] {
                  Proc::runSync(hang,
                                {QStringLiteral("queue"), QStringLiteral("--thread"), QStringLiteral("x")},
                                std::nullopt, QStringLiteral("codex"), 300ms);
              }),
              QStringLiteral("codex queue --thread timed out after 0.3 seconds."));
    const int32_t child = readPid(pidFile);
    ASSERT_GT(child, 1);
    EXPECT_TRUE(goesSoon(child)) << "the tool's own child outlived the time limit";
}

// A tool that starts something in the background and exits: the child keeps the tool's
// output pipes open, yet the run ends with the tool, under its exit status.
TEST_F(ProcTest, ToolThatLeavesAChildHoldingItsOutputEndsWithTheTool) {
    const QString pidFile = home.file(QStringLiteral("lingering.pid"));
    struct Case {
        const char* status;
        QString expected;
    };
    for (const Case& c :
         {Case{"0", QStringLiteral("output: started\n")}, Case{"4", QStringLiteral("agent: no session")}}) {
        SCOPED_TRACE(c.status);
        // A pid left over from the first turn must not pass for the second child's if the second
        // script fails to write one.
        QFile::remove(pidFile);
        // With status 0 the bracket test holds and standard error stays empty; with 4 the echo
        // runs and its text becomes the failure message.
        const QString exe = tool(QStringLiteral("starter"),
                                 QStringLiteral("sleep 120 &\necho $! > '%1'\necho started\n"
                                                "[ %2 = 0 ] || echo 'agent: no session' >&2\nexit %2")
                                     .arg(pidFile, QLatin1String(c.status)));
        // A limit far beyond the lingering child's life would show as a time-out here.
        QString result;
        try {
            // The child sleeps 120 seconds and the limit is 100, so a run that waited for the
            // pipes to close would time out. The prefix tells returned output from a failure
            // message.
            result = QStringLiteral("output: ") +
                     QString::fromUtf8(Proc::runSync(exe, {}, std::nullopt, std::nullopt, 100s));
        } catch (const UserFacingError& e) {
            result = e.message();
        }
        EXPECT_EQ(result, c.expected);
        const int32_t child = readPid(pidFile);
        ASSERT_GT(child, 1);
        EXPECT_FALSE(processGone(child)) << "what the tool leaves running is not ours to end";
        ::kill(child, SIGKILL);
    }
}

TEST_F(ProcTest, ArgumentLongerThanLinuxAllowsIsRefusedWithTheLimit) {
    const QString exe = tool(QStringLiteral("codex"), QStringLiteral("exit 0"));
    // Linux counts the ending zero byte within its 131072 bytes for one argument, which leaves
    // 131071 for the text. The longest allowed argument goes through a real launch, so the limit
    // can't be set too high unnoticed.
    EXPECT_NO_THROW(Proc::runSync(exe, {QString(Proc::maxArgumentBytes, QLatin1Char('a'))}));
    EXPECT_EQ(fixtures::failureOf(
                  [&] { Proc::runSync(exe, {QString(Proc::maxArgumentBytes + 1, QLatin1Char('a'))}); }),
              QStringLiteral(
                  "codex can't take an argument of 131072 bytes: Linux passes at most 131071 bytes in one "
                  "argument."));
}

TEST_F(ProcTest, ChildInheritsNoDescriptorOfOurs) {
    // F_DUPFD returns the lowest free number from 57 up, so the result may be higher. An ordinary
    // fork and exec would pass it on; the high number stays clear of low descriptors a shell may
    // open.
    const int leaked = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 57); // no close-on-exec
    ASSERT_GE(leaked, 57);
    // The script inspects its own descriptors through $$. The final exit 0 keeps a failed bracket
    // test from becoming its status, and the stdin line shows that descriptor 0 is open even
    // without input.
    const QString exe =
        tool(QStringLiteral("fds"), QStringLiteral("[ -e /proc/$$/fd/%1 ] && echo leaked; "
                                                   "[ -e /proc/$$/fd/0 ] && echo stdin; exit 0")
                                        .arg(leaked));
    EXPECT_EQ(Proc::runSync(exe, {}), QByteArray("stdin\n"));
    ::close(leaked);
}

TEST_F(ProcTest, OpenGoesThroughTheWorkspace) {
    Proc::open(QUrl(QStringLiteral("codex://threads/wake/T1")), false);
    ASSERT_EQ(fake.fakeWorkspace.openedURLs.size(), 1);
    EXPECT_EQ(fake.fakeWorkspace.openedURLs[0].toString(), QStringLiteral("codex://threads/wake/T1"));
    EXPECT_EQ(fake.fakeWorkspace.openActivations[0], false);
    // From here the workspace reports that it could not open the URL, and that result must become
    // an error that names the URL.
    fake.fakeWorkspace.openResult = false;
    EXPECT_EQ(fixtures::failureOf([] { Proc::open(QUrl(QStringLiteral("codex://x")), true); }),
              QStringLiteral("Can't open codex://x."));
}

// which() keeps answers for the life of the process, so every case uses a name of its own.
class WhichTest : public ProcTest {
protected:
    // The counter starts again for each test, because each gets a new fixture object, so stems
    // must differ between tests in one process. The first call with "found" in process 4242 gives
    // "sw-found-4242-1".
    QString unique(const char* stem) {
        return QStringLiteral("sw-%1-%2-%3").arg(QLatin1String(stem)).arg(getpid()).arg(++counter_);
    }
    // A login shell that records each run, optionally prints a banner, and searches `bin`.
    QString shell(const QString& banner = {}) {
        // The lookup passes -lc and then the command text, so $2 is that text, and eval runs it
        // with the temporary bin folder first in PATH. A banner is printed before the answer.
        const QString path = fixtures::writeRecordingTool(
            home.file(QStringLiteral("shell")),
            QStringLiteral("%1PATH='%2':$PATH; eval \"$2\"")
                .arg(banner.isEmpty() ? QString() : QStringLiteral("echo '%1'; ").arg(banner),
                     home.file(QStringLiteral("bin"))));
        fake.fakeEnv.setValue(QStringLiteral("SHELL"), path);
        return path;
    }
    QString installTool(const QString& name) {
        return tool(QStringLiteral("bin/") + name, QStringLiteral("exit 0"));
    }

private:
    int counter_ = 0;
};

TEST_F(WhichTest, FindsToolsThroughTheLoginShellAndKeepsEveryAnswer) {
    const QString sh = shell();
    const QString found = unique("found"), missing = unique("missing");
    const QString path = installTool(found);
    EXPECT_EQ(Proc::which(found), path);
    EXPECT_EQ(Proc::which(missing), std::nullopt);
    const QList<fixtures::Call> calls = fixtures::recordedCalls(sh);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].args, QStringList({QStringLiteral("-lc"), QStringLiteral("command -v ") + found}));

    installTool(missing); // installed later: still unknown until a restart
    EXPECT_EQ(Proc::which(found), path);
    EXPECT_EQ(Proc::which(missing), std::nullopt);
    EXPECT_EQ(fixtures::recordedCalls(sh).size(), 2) << "cached answers ran the shell again";
}

TEST_F(WhichTest, BannerOrOddNameMeansNotFound) {
    const QString sh = shell(QStringLiteral("Welcome to this machine"));
    const QString name = unique("banner");
    // The tool is installed, so the miss is due to the banner: with an extra line in front, the
    // output is no longer just a path.
    installTool(name);
    EXPECT_EQ(Proc::which(name), std::nullopt);
    EXPECT_EQ(fixtures::recordedCalls(sh).size(), 1);

    // The shell would evaluate such text: "$(id)" would run and "a b" would become two words.
    // These names and the empty one must be turned down before any shell starts, so the count
    // stays at 1.
    for (const QString& odd :
         {QStringLiteral("a;touch x"), QStringLiteral("$(id)"), QStringLiteral("a b"), QString()})
        EXPECT_EQ(Proc::which(odd), std::nullopt) << odd.toStdString();
    EXPECT_EQ(fixtures::recordedCalls(sh).size(), 1) << "an odd name reached the shell";
}

TEST_F(WhichTest, MissingLoginShellFallsBackToSh) {
    // No such shell exists, so the answer has to come through the fallback. No other test here
    // looks up "sh", as a kept answer would hide it.
    fake.fakeEnv.setValue(QStringLiteral("SHELL"), home.file(QStringLiteral("no-such-shell")));
    const std::optional<QString> sh = Proc::which(QStringLiteral("sh"));
    ASSERT_TRUE(sh.has_value());
    EXPECT_TRUE(sh->endsWith(QStringLiteral("/sh")));
}

class ProcessTreeTest : public ProcTest {
protected:
    // The processes have no parent object, so the fixture owns them. TearDown also runs after a
    // failed ASSERT has ended the test early, and waiting reaps each process before its object is
    // deleted.
    void TearDown() override {
        for (QProcess* p : started) {
            p->kill();
            p->waitForFinished();
            delete p;
        }
    }
    // Starts a script with a name full of spaces and parentheses that runs `sleep` as its
    // child; answers the script's and the sleep's pids.
    std::pair<int32_t, int32_t> startChain() {
        const QString pidFile = home.file(QStringLiteral("sleep.pid"));
        // The odd name tests the parsing of /proc stat lines: the parent pid comes after the name,
        // so splitting at spaces would pick the wrong field.
        const QString script = tool(QStringLiteral("odd (name) x"),
                                    QStringLiteral("sleep 30 &\necho $! > '%1'\nwait").arg(pidFile));
        auto* p = new QProcess;
        started.append(p);
        p->start(script, {QStringLiteral("first arg"), QString(), QStringLiteral("ünï")});
        EXPECT_TRUE(p->waitForStarted());
        const int32_t sleeper = readPid(pidFile);
        // $! is the forked child, which runs the shell until it has exec'd sleep: wait for that.
        for (int i = 0;
             i < 200 && sleeper > 1 && ProcessTree::arguments(sleeper).value(0) != QStringLiteral("sleep");
             ++i)
            QThread::msleep(10);
        return {int32_t(p->processId()), sleeper};
    }
    QList<QProcess*> started;
};

TEST_F(ProcessTreeTest, ArgumentsAndAncestorsFromProc) {
    const auto [script, sleeper] = startChain();
    ASSERT_GT(sleeper, 1);
    const QStringList args = ProcessTree::arguments(script);
    // Five entries: the interpreter, which the kernel puts in front when it starts a script, the
    // script's path and the three arguments, which begin at index 2.
    ASSERT_EQ(args.size(), 5) << args.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(args[1].endsWith(QStringLiteral("odd (name) x")));
    EXPECT_EQ(args.mid(2), QStringList({QStringLiteral("first arg"), QString(), QStringLiteral("ünï")}));
    EXPECT_EQ(ProcessTree::arguments(sleeper), QStringList({QStringLiteral("sleep"), QStringLiteral("30")}));

    const QList<int32_t> chain = ProcessTree::ancestors(sleeper, 12);
    ASSERT_GE(chain.size(), 3);
    // The chain starts with the process itself and goes from parent to parent. Above the test
    // process it depends on how the tests were started, so only three entries are fixed.
    EXPECT_EQ(chain.mid(0, 3), QList<int32_t>({sleeper, script, int32_t(getpid())}));
    EXPECT_LE(chain.size(), 12);
    EXPECT_FALSE(chain.contains(0));
    EXPECT_FALSE(chain.contains(1));
    // The limit counts the process itself: 2 leaves room for one parent, 1 for none.
    EXPECT_EQ(ProcessTree::ancestors(sleeper, 2), QList<int32_t>({sleeper, script}));
    EXPECT_EQ(ProcessTree::ancestors(sleeper, 1), QList<int32_t>({sleeper}));
    EXPECT_TRUE(ProcessTree::ancestors(1, 12).isEmpty());
    EXPECT_TRUE(ProcessTree::ancestors(0, 12).isEmpty());
    EXPECT_TRUE(ProcessTree::ancestors(sleeper, 0).isEmpty());

    // A process that is gone: no arguments, a chain of just itself.
    const int32_t gone = 999999999;
    // The number is above the highest pid Linux can give out, so no process has it. The chain
    // still holds the starting pid although no parent can be read.
    EXPECT_TRUE(ProcessTree::arguments(gone).isEmpty());
    EXPECT_EQ(ProcessTree::ancestors(gone, 12), QList<int32_t>({gone}));
}

TEST_F(ProcessTreeTest, HostIsTheNearestAncestorWithAWindowElseAKnownTerminal) {
    const auto [script, sleeper] = startChain();
    using platform::RunningApp;
    const RunningApp helper{script, QString(), QStringLiteral("odd (name) x"),
                            QStringLiteral("/usr/bin/helper")};
    const RunningApp terminal{getpid(), QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"),
                              QStringLiteral("/usr/libexec/gnome-terminal-server")};
    RunningApp editor = helper;
    editor.name = QStringLiteral("Visual Studio Code");
    editor.hasWindow = true;
    RunningApp windowedTerminal = terminal;
    windowedTerminal.hasWindow = true;
    struct Case {
        const char* name;
        QList<RunningApp> running;
        std::optional<qint64> host;
    };
    // A window anywhere up the chain comes before a known name. So editor, at the script's pid,
    // beats terminal one step further up, and helper is passed over for the windowed terminal.
    // Names decide only when no ancestor has a window.
    const QList<Case> cases = {
        // An editor's integrated terminal: the editor owns the window, whatever its name.
        {"a window-owning parent that is no terminal we know", {editor, terminal}, script},
        {"the nearest window owner wins", {editor, windowedTerminal}, script},
        {"windowless helpers are passed over", {helper, windowedTerminal}, getpid()},
        // No display, or a terminal that does not say which process owns its windows.
        {"no window anywhere: a terminal we know by name", {helper, terminal}, getpid()},
        {"no window and no known terminal", {helper}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.fakeWorkspace.running = c.running;
        const std::optional<RunningApp> app = ProcessTree::terminalApp(sleeper);
        EXPECT_EQ(app ? std::optional<qint64>(app->pid) : std::nullopt, c.host);
    }

    // The process itself is never its own host.
    RunningApp self{sleeper, QString(), QStringLiteral("xterm"), QStringLiteral("/usr/bin/xterm")};
    // With a window and a terminal's name the record would qualify under both rules, so the empty
    // answer is down to its being the starting process.
    self.hasWindow = true;
    fake.fakeWorkspace.running = {self};
    EXPECT_FALSE(ProcessTree::terminalApp(sleeper).has_value());
}

TEST_F(ProcessTreeTest, KnownTerminalsByDesktopIdExecutableOrProcessName) {
    using platform::RunningApp;
    EXPECT_TRUE(ProcessTree::isTerminalApp(
        RunningApp{1, QString(), QStringLiteral("kitty"), QStringLiteral("/usr/bin/kitty")}));
    EXPECT_TRUE(
        ProcessTree::isTerminalApp(RunningApp{1, QStringLiteral("org.kde.konsole"), QString(), QString()}));
    EXPECT_FALSE(ProcessTree::isTerminalApp(
        RunningApp{1, QString(), QStringLiteral("bash"), QStringLiteral("/usr/bin/bash")}));
    EXPECT_FALSE(ProcessTree::isTerminalApp(
        RunningApp{1, QString(), QStringLiteral("tmux: server"), QStringLiteral("/usr/bin/tmux")}));
    // A terminal written as a script runs under its interpreter; the kernel's process name
    // is still the script's.
    const QString path = tool(QStringLiteral("terminator"), QStringLiteral("sleep 30"));
    auto* p = new QProcess;
    started.append(p);
    p->start(path, {});
    ASSERT_TRUE(p->waitForStarted());
    const int32_t scriptPid = int32_t(p->processId());
    // Until the exec, comm shows the name inherited from the forking process. The kernel keeps at
    // most 15 characters; "terminator" has 10, so the full name can be compared.
    for (int i = 0;
         i < 500 && fixtures::readAll(QStringLiteral("/proc/%1/comm").arg(scriptPid)) != "terminator\n"; ++i)
        QThread::msleep(10);
    EXPECT_TRUE(ProcessTree::isTerminalApp(
        RunningApp{scriptPid, QString(), QStringLiteral("Terminator"), QStringLiteral("/usr/bin/dash")}));
}

class ReadOnlyDBTest : public ProcTest {
protected:
    QString makeDB(const QString& name) {
        const QString path = home.file(name);
        fixtures::Database(path).exec(
            QStringLiteral("create table t(v text); insert into t values('committed');"));
        return path;
    }
    QStringList values(sqlite3* db) {
        ReadOnlyDB::Statement stmt(db, "select v from t");
        QStringList out;
        while (stmt.next())
            out.append(stmt.text(0));
        return out;
    }
};

TEST_F(ReadOnlyDBTest, ReadsAndNeverWrites) {
    const QString path = makeDB(QStringLiteral("plain.sqlite"));
    ReadOnlyDB::Connection db = ReadOnlyDB::open(path);
    EXPECT_EQ(values(db.get()), QStringList({QStringLiteral("committed")}));
    EXPECT_NE(sqlite3_exec(db.get(), "insert into t values('x')", nullptr, nullptr, nullptr), SQLITE_OK);
}

TEST_F(ReadOnlyDBTest, ExclusiveWriterFallsBackToAnImmutableRead) {
    // The probe cannot take a shared lock while another connection holds an exclusive one;
    // the immutable read sees the committed rows. The space in the name must survive the URI.
    const QString path = makeDB(QStringLiteral("held by writer #1.sqlite"));
    fixtures::Database writer(path);
    // Delete mode matters: with a write-ahead log an exclusive transaction would not keep readers
    // out. The writer lives until the test ends, so the lock holds during the reads below.
    writer.exec(
        QStringLiteral("pragma journal_mode=delete; begin exclusive; insert into t values('uncommitted');"));
    // A plain read-only connection first proves that the lock is held; otherwise the read below
    // could succeed the normal way and show nothing about the fallback.
    sqlite3* plain = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &plain, SQLITE_OPEN_READONLY, nullptr);
    EXPECT_EQ(sqlite3_exec(plain, "select 1 from sqlite_master limit 1", nullptr, nullptr, nullptr),
              SQLITE_BUSY);
    sqlite3_close(plain);

    ReadOnlyDB::Connection db = ReadOnlyDB::open(path);
    EXPECT_EQ(values(db.get()), QStringList({QStringLiteral("committed")}));
    // In a URI '#' starts a fragment, so an unescaped name would be cut to "held by writer " and
    // point to another file.
    EXPECT_TRUE(QString::fromUtf8(sqlite3_db_filename(db.get(), "main"))
                    .endsWith(QStringLiteral("held by writer #1.sqlite")));
}

TEST_F(ReadOnlyDBTest, MissingFileCannotBeRead) {
    const QString path = home.file(QStringLiteral("none.sqlite"));
    EXPECT_EQ(fixtures::failureOf([&] { ReadOnlyDB::open(path); }),
              QStringLiteral("Can't read ") + path + QStringLiteral("."));
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
