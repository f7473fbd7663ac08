// The real Linux workspace on a real display: links and folders through GIO's handler
// lookup, scripts in a terminal, and the programs behind windows with their names.
#include "DesktopFixture.h"
#include "WindowManager.h"
#include "core/Model.h"
#include "delivery/Channel.h"
#include "delivery/ClaudeCode.h"
#include "delivery/Codex.h"
#include "delivery/Fixtures.h"
#include "delivery/Process.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/x11/X11Apps.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

using platform::LinuxWorkspace;
using platform::x11::Connection;

namespace {

// ---- a scratch XDG data folder, in place before anything reads the desktop entries

// GLib reads XDG_DATA_HOME once per process, so it is set before main.
struct ScratchData {
    QByteArray dir;
    // True only in the process that made the folder. A child that was handed the path leaves it
    // false, so its exit doesn't delete the entries the parent still uses.
    bool ours = false;
    ScratchData() {
        // The variable doubles as the mark of a child process. When it is set no second folder is
        // made, and parent and child share one set of entries and one log.
        if (const char* given = std::getenv("SNAGWISE_TEST_XDG_DATA")) {
            dir = given; // a child of the test: the parent's folder
            return;
        }
        // mkdtemp writes the chosen name over the six X's in place, so this has to be a writable
        // array, not a pointer to a literal. Afterwards it holds the real path, which is what gets
        // copied and exported below.
        char pattern[] = "/tmp/sw-xdg-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        dir = pattern;
        ours = true;
        ::setenv("SNAGWISE_TEST_XDG_DATA", pattern, 1);
        ::setenv("XDG_DATA_HOME", pattern, 1);
    }
    ~ScratchData() {
        if (ours)
            QDir(QString::fromLocal8Bit(dir)).removeRecursively();
    }
    QString path(const QString& rel) const { return QString::fromLocal8Bit(dir) + QLatin1Char('/') + rel; }
};
// Built during static initialization, which runs in order of definition within a file, so the
// folder and both variables exist before the environment below is registered and before main
// starts.
ScratchData scratch;

// Creates the parent folders as needed and replaces what the file held. A file that can't be
// opened is passed over silently, so callers learn of it only through what they check later.
void writeText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
}

// The handler script appends its first argument here, one line a launch, which lets a test see
// from outside what GIO really passed to another process.
QString openedLog() {
    return scratch.path(QStringLiteral("opened.txt"));
}

// The desktop entries every test here can count on, written and indexed with
// update-desktop-database before the first test asks GIO anything.
class DesktopEntries : public ::testing::Environment {
public:
    // googletest calls this once inside RUN_ALL_TESTS, ahead of the first test. The steps are
    // ordered: the handler script first, then the entries that name it, then the index over the
    // finished folder.
    void SetUp() override {
        const QString apps = scratch.path(QStringLiteral("applications"));
        // arg() replaces only %1, here the log's path. The %s stays for printf and "$1" for the
        // shell, just as %u in the entries below stays for GIO to fill with the link or path.
        const QString handler =
            fixtures::writeScript(scratch.path(QStringLiteral("handler.sh")),
                                  QStringLiteral("printf '%s\\n' \"$1\" >> '%1'").arg(openedLog()));
        writeText(
            apps + QStringLiteral("/snagwise-test-handler.desktop"),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Snagwise Test Handler\nExec=%1 %u\n"
                           "NoDisplay=true\nMimeType=x-scheme-handler/x-snagwise-test;inode/directory;\n")
                .arg(handler));
        // This entry claims a scheme but names a program that is never written, so the lookup has
        // an entry to find while the launch can't succeed.
        writeText(
            apps + QStringLiteral("/snagwise-broken-handler.desktop"),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Broken\nExec=%1 %u\nNoDisplay=true\n"
                           "MimeType=x-scheme-handler/x-snagwise-broken;\n")
                .arg(scratch.path(QStringLiteral("no-such-program"))));
        // Explicit defaults make the test handler win for folders even where the machine has a
        // file manager installed. The broken scheme is left out, so it is known only through its
        // entry's MimeType line and the index.
        writeText(apps + QStringLiteral("/mimeapps.list"),
                  QStringLiteral("[Default Applications]\ninode/directory=snagwise-test-handler.desktop\n"
                                 "x-scheme-handler/x-snagwise-test=snagwise-test-handler.desktop\n"));
        // The programs behind the test windows: one found by the desktop file name its
        // window names, one only by the StartupWMClass its WM_CLASS matches.
        writeText(apps + QStringLiteral("/snagwise-host.desktop"),
                  QStringLiteral(
                      "[Desktop Entry]\nType=Application\nName=Snagwise Host\nName[de]=Snagwise-Gastgeber\n"
                      "Exec=/bin/true\nNoDisplay=true\n"));
        writeText(apps + QStringLiteral("/snagwise-by-class.desktop"),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=Snagwise By Class\nExec=/bin/true\n"
                                 "NoDisplay=true\nStartupWMClass=SnagwiseClassOnly\n"));
        // The tool collects the MimeType lines of the folder into a cache that GIO searches for
        // handlers, so it has to run after the last entry is written.
        QProcess index;
        index.start(QStringLiteral("update-desktop-database"), {apps});
        // waitForFinished is also false when the tool never started. All three conditions must
        // hold, so a missing tool, a crash, a timeout and an error status each leave the flag
        // false.
        indexed = index.waitForFinished(20000) && index.exitStatus() == QProcess::NormalExit &&
                  index.exitCode() == 0;
    }
    // Static because the environment object and the fixtures never meet: SetUp here writes it once
    // and the SetUp of each Workspace test asserts it.
    static inline bool indexed = false;
};
// googletest takes ownership of the environment and deletes it, so nothing here may. The variable
// exists to have the call run during static initialization, ahead of RUN_ALL_TESTS.
const auto* entries = ::testing::AddGlobalTestEnvironment(new DesktopEntries);

// ---- a window whose program runs a child, as a terminal runs a shell

constexpr const char* hostFlag = "SNAGWISE_TEST_HOST_WINDOW";

int runHostWindow(QApplication& app) {
    // Qt takes the class half of WM_CLASS from the application name, so it is set before the
    // window is created.
    QApplication::setApplicationName(qEnvironmentVariable("SNAGWISE_TEST_HOST_CLASS"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Snagwise host window"));
    window.setGeometry(200, 200, 320, 200);
    window.show();
    QProcess session;
    // HostWindow ends this program with SIGKILL, which runs no destructors. The kernel's
    // parent-death signal takes the sleep along, where it would otherwise live on for up to five
    // minutes.
    session.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    session.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    session.waitForStarted();
    // The pid is valid only once the start has been waited for; a failed start prints 0, which the
    // reader doesn't accept. The flush matters because stdout is a pipe here, and a buffered line
    // would sit unseen while exec() runs.
    std::printf("session %lld\n", (long long)session.processId());
    std::fflush(stdout);
    return app.exec();
}

// Ties the flag to the function above. HostWindow::start passes the same flag to startChild, so
// the two uses of hostFlag have to stay in step.
const ChildProgram hostLauncher{hostFlag, "snagwise-host-window", runHostWindow};

// Owns one window program and remembers the pid of the sleep under it. Tests treat pid() as the
// terminal and session() as the shell inside it. Destroying the object ends both.
class HostWindow {
public:
    // Starts the window program with the WM_CLASS instance and class given.
    bool start(const QString& wmInstance, const QString& wmClass) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("SNAGWISE_TEST_HOST_CLASS"), wmClass);
        env.insert(QStringLiteral("RESOURCE_NAME"), wmInstance); // Qt's WM_CLASS instance
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        startChild(process_, hostFlag, env);
        return waitFor(
            [this] {
                // Only whole lines are taken, so a pid that arrives in two pieces is never parsed
                // from its first half. The prefix is 8 characters long: "session 4711" leaves
                // "4711".
                while (process_.canReadLine()) {
                    const QByteArray line = process_.readLine().trimmed();
                    if (line.startsWith("session "))
                        session_ = line.mid(8).toInt();
                }
                // Zero means no answer yet: no line so far, text that isn't a number, or a sleep
                // that failed to start. In each of these the wait runs on to its limit and start
                // returns false.
                return session_ > 0;
            },
            15000);
    }
    ~HostWindow() {
        process_.kill();
        process_.waitForFinished(3000);
        // Covers a sleep that outlived its parent. The guard keeps out pid 0, which would signal
        // the test's own process group, and pid 1.
        if (session_ > 1)
            ::kill(session_, SIGKILL);
    }
    qint64 pid() const { return process_.processId(); }
    int32_t session() const { return session_; }

private:
    QProcess process_;
    int32_t session_ = 0;
};

// Sets an environment variable for the life of the scope.
class EnvScope {
public:
    // An empty optional removes the variable for the scope, which is different from setting it to
    // an empty string. The old value is copied before the change because getenv's pointer may not
    // survive it.
    EnvScope(const char* name, const std::optional<QByteArray>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = QByteArray(old);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Puts back exactly what was there, including its absence. Nested scopes on one name restore
    // properly because they end in reverse order.
    ~EnvScope() {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name has to outlive the scope; callers pass string
    // literals.
    const char* name_;
    std::optional<QByteArray> old_;
};

// Runs the real LinuxWorkspace behind an otherwise fake platform, so code that goes through the
// platform, such as Proc::open, reaches GIO and real processes while its log lines can be read
// back.
class Workspace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DesktopEntries::indexed) << "update-desktop-database did not index the scratch entries";
        // The log lives in the scratch folder shared by all tests of the process. Left in place,
        // an earlier test's line could satisfy a contains() or spoil the check that nothing was
        // opened.
        QFile::remove(openedLog());
        fake.workspace = &workspace;
    }
    QStringList opened() const {
        // Each line ends in a newline, so the split yields an empty last piece, which is dropped:
        // "a\nb\n" gives two entries, not three.
        return QString::fromUtf8(fixtures::readAll(openedLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Logged at warning or error, where the journal's priority filter shows it.
    bool failureLogged(const QString& start) const {
        // Matches by prefix because the tail of a message carries the system's own reason, whose
        // wording the tests don't fix.
        for (const QString& line : fake.fakeLog.failures())
            if (line.startsWith(start))
                return true;
        return false;
    }

    // Order matters in these members: the fake points at the workspace and the scope refers to the
    // fake, so each is declared after what it uses and destroyed before it.
    LinuxWorkspace workspace;
    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
};

// ---- opening

TEST_F(Workspace, LinksAndFoldersOpenInTheRegisteredHandler) {
    // The escaped space shows whether the link arrives untouched. It is compared in its fully
    // encoded form, since the default toString() would turn %20 into a plain space.
    const QUrl link(QStringLiteral("x-snagwise-test://threads/wake/T1?q=a%20b"));
    EXPECT_TRUE(workspace.openURL(link, false));
    EXPECT_TRUE(waitFor([&] { return opened().contains(link.toString(QUrl::FullyEncoded)); }))
        << opened().join(QLatin1Char('|')).toStdString();

    // The space in the name checks that the path reaches the handler as one argument. Split in
    // two, only the part up to "feedback" would be logged.
    const QString folder = home.file(QStringLiteral("feedback folder"));
    QDir().mkpath(folder);
    EXPECT_TRUE(workspace.openPath(folder));
    // GIO hands a program whose entry takes %u a local file as its path.
    EXPECT_TRUE(waitFor([&] { return opened().contains(folder); }))
        << opened().join(QLatin1Char('|')).toStdString();
    // The delivery road through the same workspace.
    EXPECT_NO_THROW(Proc::open(QUrl(QStringLiteral("x-snagwise-test://again")), true));
    EXPECT_TRUE(waitFor([&] { return opened().contains(QStringLiteral("x-snagwise-test://again")); }));
}

TEST_F(Workspace, LinkThatNothingOpensFailsWithTheReasonInTheLog) {
    struct Case {
        const char* name;
        QString link;
    };
    for (const Case& c :
         {Case{"no handler for the scheme", QStringLiteral("x-snagwise-nobody://threads/wake/T1")},
          Case{"the handler's program is missing", QStringLiteral("x-snagwise-broken://x")}}) {
        SCOPED_TRACE(c.name);
        fake.fakeLog.clear();
        // The user's message names just the link. The reason goes to the log, after the colon that
        // ends the prefix checked next.
        EXPECT_EQ(fixtures::failureOf([&] { Proc::open(QUrl(c.link), false); }),
                  QStringLiteral("Can't open ") + c.link + QStringLiteral("."));
        EXPECT_TRUE(failureLogged(QStringLiteral("Snagwise: can't open ") + c.link + QStringLiteral(": ")))
            << fake.fakeLog.lines().join(QLatin1Char('|')).toStdString();
    }
    // Whether anything takes a scheme is known before trying.
    EXPECT_TRUE(workspace.handlesScheme(QStringLiteral("x-snagwise-test")));
    EXPECT_FALSE(workspace.handlesScheme(QStringLiteral("x-snagwise-nobody")));
    EXPECT_FALSE(workspace.openPath(home.file(QStringLiteral("no such folder/file.zz-snagwise"))));
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(Workspace, TerminalScriptRunsOnlyWhenTheTerminalStarts) {
    // The script's only effect is to create this file, so its presence proves that the script
    // itself ran, not merely that a terminal was launched.
    const QString marker = home.file(QStringLiteral("ran"));
    const QString script = fixtures::writeScript(home.file(QStringLiteral("resume-abc.command")),
                                                 QStringLiteral("touch '%1'").arg(marker));
    // A terminal that runs its -e command and stays, one that gives up at once as a terminal
    // without a display does, and none at all.
    const QString good = fixtures::writeScript(home.file(QStringLiteral("bin/good-term")),
                                               QStringLiteral("[ \"$1\" = -e ] && \"$2\"; exec sleep 5"));
    const QString broken =
        fixtures::writeScript(home.file(QStringLiteral("bin/broken-term")),
                              QStringLiteral("echo \"broken-term: can't open display\" >&2; exit 1"));
    // The scratch bin comes first so "good-term" is found by bare name; the system folders stay
    // because the scripts need touch and sleep.
    EnvScope path("PATH", QFile::encodeName(home.file(QStringLiteral("bin"))) + ":/usr/bin:/bin");
    struct Case {
        const char* name;
        std::optional<QByteArray> terminal;
        bool started;
        QString logged;
    };
    const QList<Case> cases = {
        {"a terminal that starts", good.toUtf8(), true, {}},
        {"a terminal by name on the PATH", QByteArray("good-term"), true, {}},
        {"a terminal that gives up at once", broken.toUtf8(), false,
         QStringLiteral("Snagwise: the terminal %1 ended at once (exit status 1)").arg(broken)},
        {"no terminal at all", std::nullopt, false, QStringLiteral("Snagwise: no terminal to run ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.terminal && !QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator")).isEmpty())
            continue; // this machine has one: the case cannot be made here
        // The succeeding cases run the same script, so a marker left by the first would let the
        // second pass without running anything.
        QFile::remove(marker);
        fake.fakeLog.clear();
        EnvScope terminal("TERMINAL", c.terminal);
        // The result speaks for the terminal alone. The script runs in another process and may
        // finish later, hence the separate wait for the marker.
        EXPECT_EQ(workspace.runTerminalScript(script), c.started);
        if (c.started)
            EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(marker); })) << "the script did not run";
        else
            EXPECT_TRUE(failureLogged(c.logged)) << fake.fakeLog.lines().join(QLatin1Char('|')).toStdString();
    }
}

// On a desktop without the Codex app nothing takes codex:// links: a new Codex thread
// starts with the command-line tool in the terminal instead, in the project folder with
// the prompt.
TEST_F(Workspace, CodexThreadStartsInATerminalWhereNothingTakesItsLinks) {
    // The terminal road is taken only when no program claims codex links. On a machine where one
    // does, the test stops here instead of opening that program.
    ASSERT_FALSE(workspace.handlesScheme(QStringLiteral("codex")));
    const QString good =
        fixtures::writeScript(home.file(QStringLiteral("bin/good-term")),
                              QStringLiteral("[ \"$1\" = -e ] && \"$2\"; exec sleep 3 2>/dev/null"));
    EnvScope terminal("TERMINAL", good.toUtf8());
    // The fake environment reports the temporary home, and the recording tool sits in its
    // .local/bin under the name codex, so the lookup meets this tool and its calls can be read
    // back.
    fake.fakeEnv.setHome(home.path());
    const QString tool = fixtures::writeRecordingTool(home.file(QStringLiteral(".local/bin/codex")),
                                                      QStringLiteral("pwd > \"$d/cwd.$n\""));
    const QString batch = home.file(QStringLiteral("batch"));
    const QString project = home.file(QStringLiteral("project"));
    QDir().mkpath(project);
    const QString prompt = QStringLiteral("Design feedback: 1 comment marked on screen with Snagwise.");
    ASSERT_TRUE(QDir().mkpath(batch));
    {
        QFile f(batch + QStringLiteral("/prompt.md"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(prompt.toUtf8());
    }
    CodexDestination codex;
    // The app is asked for, yet the expected outcome names the terminal: that is the fallback
    // under test.
    EXPECT_EQ(codex.start({.prompt = prompt, .folder = QUrl::fromLocalFile(batch)}, {.path = project}, {},
                          ClaudeOpenIn::app),
              SendOutcome::opened(QStringLiteral("Started in Terminal.")));
    EXPECT_TRUE(waitFor([&] { return fixtures::recordedCalls(tool).size() == 1; }));
    const QList<fixtures::Call> calls = fixtures::recordedCalls(tool);
    // Asserted, not just expected, because the next line indexes the first call and would read
    // past an empty list.
    ASSERT_EQ(calls.size(), 1);
    // The "--" ends the options, so a prompt that begins with a dash is still taken as text. The
    // prompt must also arrive as a single argument despite its spaces.
    EXPECT_EQ(calls[0].args, (QStringList{QStringLiteral("-C"), project, QStringLiteral("--"), prompt}));
}

// ---- the programs behind windows

class WorkspaceOnDisplay : public Workspace, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Workspace::SetUp();
        connection = Connection::open();
        ASSERT_TRUE(connection) << "no X display";
        platform::x11::attachDisplay(workspace, *connection);
        if (GetParam()) {
            wm = std::make_unique<desktop::WindowManager>();
            ASSERT_TRUE(wm->start()) << wm->failure().toStdString();
            ASSERT_TRUE(managesWindows()) << "the window manager takes no window";
        }
    }
    // Openbox owns its selection a moment before it handles map requests, and a window
    // mapped in between is never shown. A probe window is mapped (again) until the window
    // manager has taken it into its client list.
    bool managesWindows() {
        xcb_connection_t* c = connection->get();
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, connection->root(), 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        bool managed = false;
        for (int attempt = 0; attempt < 20 && !managed; ++attempt) {
            xcb_map_window(c, probe);
            connection->flush();
            managed = waitFor(
                [&] {
                    // The property is an array of 32-bit window ids, so its byte size over 4 is
                    // the count: 12 bytes hold 3 windows. Until a manager has written it there is
                    // no value, which counts as not yet managed.
                    const auto list = connection->property(
                        connection->root(), connection->atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
                    if (!list)
                        return false;
                    const auto* ids = reinterpret_cast<const quint32*>(list->constData());
                    return std::find(ids, ids + list->size() / 4, probe) != ids + list->size() / 4;
                },
                500);
        }
        // Done whether or not the probe was taken, so it doesn't stay on the display among the
        // windows under test. The flush sends the request now instead of leaving it in xcb's
        // buffer.
        xcb_destroy_window(c, probe);
        connection->flush();
        return managed;
    }
    // Waits until the process's window is on the display.
    bool windowShows(qint64 pid) {
        return waitFor([&] { return platform::x11::windowOfProcess(*connection, pid).has_value(); }, 10000);
    }
    std::unique_ptr<Connection> connection;
    std::unique_ptr<desktop::WindowManager> wm;
};

TEST_P(WorkspaceOnDisplay, SessionIsHostedByTheProgramOwningTheWindowAboveIt) {
    struct Case {
        const char* name;
        QString wmInstance;
        QString wmClass;
        std::optional<QByteArray> language;
        QString shownName;
    };
    // Each case leaves one clue to go by. "Whatever" matches no entry, so only the instance can
    // find snagwise-host; "snagwise-anon" matches none either, so the class has to decide, through
    // StartupWMClass or, failing that, as the name itself.
    const QList<Case> cases = {
        {"the desktop entry named after the window's WM_CLASS", QStringLiteral("snagwise-host"),
         QStringLiteral("Whatever"), QByteArray("C"), QStringLiteral("Snagwise Host")},
        {"its localized name", QStringLiteral("snagwise-host"), QStringLiteral("Whatever"), QByteArray("de"),
         QStringLiteral("Snagwise-Gastgeber")},
        {"the entry whose StartupWMClass is the window's class", QStringLiteral("snagwise-anon"),
         QStringLiteral("SnagwiseClassOnly"), QByteArray("C"), QStringLiteral("Snagwise By Class")},
        {"no entry: the window's class", QStringLiteral("snagwise-anon"),
         QStringLiteral("NobodyKnowsThisProgram"), QByteArray("C"), QStringLiteral("NobodyKnowsThisProgram")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvScope language("LANGUAGE", c.language);
        // Made anew in each round, so the previous host and its sleep are gone before the next
        // window is looked for.
        HostWindow host;
        ASSERT_TRUE(host.start(c.wmInstance, c.wmClass)) << "the host window did not come up";
        ASSERT_TRUE(windowShows(host.pid()));
        // The pid passed in is the sleep's, which has no window. The answer has to come from
        // climbing to its parent, whose pid is expected below.
        const std::optional<platform::RunningApp> app = ProcessTree::terminalApp(host.session());
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(app->pid, host.pid());
        EXPECT_TRUE(app->hasWindow);
        EXPECT_EQ(app->name, c.shownName);
        // The road a prompt takes to a live session without the channel.
        if (c.language == QByteArray("C")) {
            // No session joins this hub, so the prompt can't travel through it. The send falls
            // back to the clipboard, and its hint must show the same program name that the lookup
            // gave.
            Channel::Hub quiet(home.file(QStringLiteral("hub.sock")));
            ClaudeDestination::HubScope hubScope(quiet);
            const AgentThread live{.id = "term:s",
                                   .app = AppID::claude,
                                   .source = AgentThread::Source::terminal,
                                   .nativeID = "s",
                                   .pid = host.session()};
            EXPECT_EQ(ClaudeDestination().send({.prompt = "look here"}, live),
                      SendOutcome::opened(QStringLiteral("Copied. Paste in ") + c.shownName +
                                          QStringLiteral(" with Ctrl+Shift+V and press Return.")));
        }
    }
}

// Programs of other toolkits, named as their desktop entries name them, never by the
// kernel's 15-character process name ("gtk3-widget-fac").
TEST_P(WorkspaceOnDisplay, ThirdPartyProgramsAreNamedByTheirDesktopEntries) {
    EnvScope language("LANGUAGE", QByteArray("C"));
    for (const char* program : {"gtk3-widget-factory", "gtk4-widget-factory"}) {
        SCOPED_TRACE(program);
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            // A missing program fails the test rather than skipping it, while the loop still goes
            // on to check the other one.
            ADD_FAILURE() << program << " is not installed (./build.sh deps installs it)";
            continue;
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The window is looked up over X11, so GTK is kept from choosing Wayland where both are
        // available. The cairo renderer draws in software and spares the test a working GL setup.
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        env.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo"));
        p.setProcessEnvironment(env);
        p.start(QString::fromLatin1(program), {});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(windowShows(p.processId())) << program << " showed no window";
        const std::optional<platform::RunningApp> app = workspace.appOfProcess(p.processId());
        ASSERT_TRUE(app.has_value());
        EXPECT_TRUE(app->hasWindow);
        EXPECT_EQ(app->name, QStringLiteral("Widget Factory"));
        p.kill();
        p.waitForFinished(3000);
    }
}

// Runs each WorkspaceOnDisplay test twice, first on the bare display and then under openbox, since
// windows have to be found with and without a manager's help.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, WorkspaceOnDisplay, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the runs readable suffixes, as in
                             // "SessionIsHostedByTheProgramOwningTheWindowAboveIt/Openbox".
                             // googletest accepts only letters, digits and underscores here, and
                             // the names must differ.
                             return info.param ? std::string("Openbox") : std::string("NoWindowManager");
                         });

} // namespace
