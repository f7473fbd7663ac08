#include "delivery/Codex.h"
#include "core/Failures.h"
#include "core/Text.h"
#include "delivery/Fixtures.h"
#include "delivery/Process.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Both tables carry the columns the tests rely on. A test that needs another table shape, such as
// the changed-table one, writes its own SQL.
const char* const schema =
    "create table projects(id text primary key, name text);"
    "create table threads(id text primary key, name text, title text, preview text, cwd text,"
    "  recency_at_ms integer, updated_at_ms integer, updated_at integer, archived integer,"
    "  project_id text, attached_thread_parent_id text, source text);";

// Shared setup for every test: the fake must be in place and the environment must point into the
// temporary home before `codex` is asked anything. Member order matters: `fake` is declared before
// `scope`, so it is still alive when `scope` is destroyed.
class CodexTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so `home.path()` is valid. The folder has
    // to be created here because neither SQLite nor `QFile` creates missing parent folders when a
    // test writes a state file.
    CodexTest() {
        fake.fakeEnv.setHome(home.path());
        fake.fakeEnv.setValue(QStringLiteral("CODEX_HOME"), codexHome());
        QDir().mkpath(codexHome());
    }
    QString codexHome() const { return home.file(QStringLiteral("codex")); }
    // The name has to fit the `state_<number>.sqlite` pattern that `stateDB()` looks for. The
    // number is free as long as this is the only such file in the folder.
    QString dbPath() const { return codexHome() + QStringLiteral("/state_5.sqlite"); }
    // Inserts a thread; columns not given are the ones a plain listed thread has.
    void addThread(fixtures::Database& db, const QString& values) {
        // The values are pasted in as SQL text, not bound. A caller must give all twelve in column
        // order and quote strings the SQL way.
        db.exec(QStringLiteral("insert into threads(id, name, title, preview, cwd, recency_at_ms, "
                               "updated_at_ms, updated_at, "
                               "archived, project_id, attached_thread_parent_id, source) values(%1)")
                    .arg(values));
    }
    // Returns the tool's path, which is also the key for `recordedCalls`. The call is recorded
    // before `then` runs, so a tool that exits with 1 still leaves a record. Installing again
    // replaces the script but keeps earlier records, which `SendFailures` counts on.
    QString installCodex(const QString& then = QStringLiteral("exit 0")) {
        return fixtures::writeRecordingTool(home.file(QStringLiteral(".local/bin/codex")), then);
    }

    FakePlatform fake;
    // Declared after `fake` so that it is destroyed first and never outlives the object it refers
    // to.
    PlatformScope scope{fake};
    TempHome home;
    CodexDestination codex;
};

TEST_F(CodexTest, StateDatabaseIsTheHighestNumber) {
    // An empty folder is no error for `stateDB()`, which returns nothing, but `threads()` turns
    // the same state into a message for the user.
    EXPECT_EQ(CodexDestination::stateDB(), std::nullopt);
    EXPECT_EQ(fixtures::failureOf([&] { codex.threads(); }), QStringLiteral("No Codex threads yet."));

    // Numbers must be compared as numbers: sorted as text, `state_9` would come after `state_12`.
    // The others would win or confuse a loose match: 40 belongs to side files with a longer
    // suffix, 90 has another prefix, and the empty, signed and lettered ones are not plain digits.
    for (const char* name : {"state_4.sqlite", "state_12.sqlite", "state_.sqlite", "state_x.sqlite",
                             "state_9.sqlite", "state_40.sqlite-wal", "state_40.sqlite-shm", "state_+.sqlite",
                             "state_3a.sqlite", "state_-50.sqlite", "other_90.sqlite"}) {
        QFile f(codexHome() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(CodexDestination::stateDB(), codexHome() + QStringLiteral("/state_12.sqlite"));

    // As the Codex tool reads it, an empty CODEX_HOME is no CODEX_HOME: the current folder
    // is never listed for state databases.
    fake.fakeEnv.setValue(QStringLiteral("CODEX_HOME"), QString());
    EXPECT_EQ(CodexDestination::home(), home.path() + QStringLiteral("/.codex"));
    // The fallback folder `.codex` was never created in this home, so the numbered files written
    // above must not be found through any other route.
    EXPECT_EQ(CodexDestination::stateDB(), std::nullopt);
    fake.fakeEnv.unset(QStringLiteral("CODEX_HOME"));
    EXPECT_EQ(CodexDestination::home(), home.path() + QStringLiteral("/.codex"));
}

TEST_F(CodexTest, ThreadsFromTheQueryWithItsFallbacks) {
    // Five characters over the limit of 90, so the title has to be shortened.
    const QString longLine = QString(95, QLatin1Char('w'));
    {
        // The inner block ends the writer's lifetime before `threads()` reads the file.
        fixtures::Database db(dbPath());
        db.exec(QString::fromUtf8(schema));
        db.exec(QStringLiteral("insert into projects values('p1', 'Web'), ('p2', '')"));
        // The listed rows have falling times of 9000, 8000, 7000, 6000 and 5000 ms, which gives
        // the expected order. The rows that must be left out carry 99999, so a missing filter
        // would put them at the top.
        addThread(
            db,
            QStringLiteral(
                "'named', 'Fix login', 'Title', 'preview', '/work/app', 9000, 1, 1, 0, 'p1', null, 'cli'"));
        // The trailing slash in the folder must not produce an empty subtitle: `/a/b/proj/` gives
        // `proj`. The 1 after the times is `archived`, which comes back as `isSettled`.
        addThread(
            db,
            QStringLiteral(
                "'titled', '', 'From title', 'preview', '/a/b/proj/', 8000, 1, 1, 1, 'p2', null, 'vscode'"));
        // The preview opens with a line break and two spaces. The break is skipped and the spaces
        // are trimmed, so the title comes from the line of w's and not from `second`.
        addThread(
            db,
            QStringLiteral(
                "'long', null, '', '\n  %1\nsecond', '', 7000, 1, 1, 0, null, null, '{\"custom\":\"atlas\"}'")
                .arg(longLine));
        // Unlike an empty line, a line of spaces does count as the first line. It trims to
        // nothing, so the title is the placeholder and `later` is not used.
        addThread(db, QStringLiteral("'blank', '', '', '   \n\nlater', null, 0, 6000, 1, 0, null, null, "
                                     "'{\"custom\":\"chatgpt\"}'"));
        // Two fallbacks at once: with recency 0 and no millisecond time, 5 seconds becomes 5000
        // ms. The project id has no row in `projects`, and the thread must still be listed.
        addThread(db, QStringLiteral("'seconds', 'S', '', 'p', '/x', 0, null, 5, 0, 'gone', null, 'cli'"));
        // Not listed: no preview, an attached child, another source.
        addThread(db, QStringLiteral("'nopreview', 'N', '', '', '/x', 99999, 1, 1, 0, null, null, 'cli'"));
        addThread(db, QStringLiteral("'child', 'C', '', 'p', '/x', 99999, 1, 1, 0, null, 'named', 'cli'"));
        addThread(db, QStringLiteral("'exec', 'E', '', 'p', '/x', 99999, 1, 1, 0, null, null, 'exec'"));
    }
    const QList<AgentThread> threads = codex.threads();
    QStringList ids;
    for (const AgentThread& t : threads)
        ids << t.id;
    // An assertion rather than an expectation, because the lines below index into the list and
    // would read past its end if rows were missing.
    ASSERT_EQ(ids, QStringList({"named", "titled", "long", "blank", "seconds"}));

    const AgentThread& named = threads[0];
    EXPECT_EQ(named.app, AppID::codex);
    EXPECT_EQ(named.nativeID, QStringLiteral("named"));
    EXPECT_EQ(named.title, QStringLiteral("Fix login"));
    EXPECT_EQ(named.subtitle, QStringLiteral("Web"));
    EXPECT_EQ(named.folder, QStringLiteral("/work/app"));
    EXPECT_EQ(named.updated.toMSecsSinceEpoch(), 9000);
    EXPECT_FALSE(named.isSettled);
    EXPECT_FALSE(named.isRunning);
    EXPECT_FALSE(named.canSendDirectly);
    EXPECT_FALSE(named.source.has_value());

    EXPECT_EQ(threads[1].title, QStringLiteral("From title"));
    EXPECT_EQ(threads[1].subtitle, QStringLiteral("proj"))
        << "an empty project name falls back to the folder";
    EXPECT_TRUE(threads[1].isSettled);

    // The ellipsis counts towards the limit: 89 letters plus one sign make 90.
    EXPECT_EQ(threads[2].title, QString(89, QLatin1Char('w')) + QStringLiteral("…"));
    EXPECT_EQ(threads[2].subtitle, QString());
    // An empty `cwd` becomes no folder at all, not a folder with an empty path.
    EXPECT_EQ(threads[2].folder, std::nullopt);

    EXPECT_EQ(threads[3].title, QStringLiteral("Untitled thread"));
    EXPECT_EQ(threads[3].updated.toMSecsSinceEpoch(), 6000)
        << "recency 0 falls back to the update time in ms";
    EXPECT_EQ(threads[4].updated.toMSecsSinceEpoch(), 5000) << "then to the update time in seconds";
    EXPECT_EQ(threads[4].subtitle, QStringLiteral("x")) << "a project id without a project row";
}

TEST_F(CodexTest, ChangedOrDamagedTableIsAnError) {
    {
        fixtures::Database db(dbPath());
        db.exec(QStringLiteral("create table projects(id text, name text);"
                               "create table threads(id text, name text, preview text)"));
    }
    EXPECT_TRUE(fixtures::failureOf([&] {
                    // Only the start is compared, since the column SQLite names first depends on
                    // how the query is written.
                    codex.threads();
                }).startsWith(QStringLiteral("Codex's thread table has changed: no such column")));

    // A damaged page in the middle of the table: an error, not a shorter list.
    QFile::remove(dbPath());
    {
        fixtures::Database db(dbPath());
        // The page size only takes effect while the database is still empty, so it is set before
        // the tables are created. Small pages spread the rows over many of them, which leaves a
        // middle to damage.
        db.exec(QStringLiteral("pragma page_size=1024;") + QString::fromUtf8(schema));
        // One transaction for all the rows avoids a separate commit, with its disk sync, for each
        // of the 400 inserts.
        db.exec(QStringLiteral("begin"));
        // The first `arg` fills both places marked `%1`, so row 7 gets the id `t7` and the time 7.
        // The second fills the preview, whose 200 letters make the table large.
        for (int i = 0; i < 400; ++i)
            addThread(db, QStringLiteral("'t%1', 'n', '', '%2', '/x', %1, 1, 1, 0, null, null, 'cli'")
                              .arg(i)
                              .arg(QString(200, QLatin1Char('p'))));
        db.exec(QStringLiteral("commit"));
    }
    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    // Rounds the middle down to a page start: a file of 101376 bytes gives 50688, then page 49,
    // then offset 50176. The 4096 bytes written there wipe four whole pages, while the first page
    // with the header and schema stays intact. The query can therefore be prepared and fails only
    // when rows are read.
    file.seek(size / 2 / 1024 * 1024);
    file.write(QByteArray(4096, '\xff'));
    file.close();
    EXPECT_EQ(fixtures::failureOf([&] { codex.threads(); }),
              QStringLiteral("Can't read ") + dbPath() +
                  QStringLiteral(": database disk image is malformed."));
}

TEST_F(CodexTest, DatabaseHeldByAnExclusiveWriterIsStillListed) {
    fixtures::Database db(dbPath());
    db.exec(QString::fromUtf8(schema));
    addThread(db, QStringLiteral("'kept', 'Kept', '', 'p', '/x', 1, 1, 1, 0, null, null, 'cli'"));
    // The journal mode matters: with a rollback journal an exclusive transaction locks out
    // ordinary readers, whereas in WAL mode they could still read and the test would prove
    // nothing.
    db.exec(QStringLiteral("pragma journal_mode=delete; begin exclusive;"));
    // Never committed, so it must not be listed. `db` stays open until the test ends, which keeps
    // the lock held during `threads()`.
    addThread(db, QStringLiteral("'pending', 'Pending', '', 'p', '/x', 2, 1, 1, 0, null, null, 'cli'"));

    const QList<AgentThread> threads = codex.threads();
    ASSERT_EQ(threads.size(), 1);
    EXPECT_EQ(threads[0].id, QStringLiteral("kept"));
}

TEST_F(CodexTest, SendQueuesWithTheToolThenWakesTheApp) {
    const QString tool = installCodex();
    EXPECT_TRUE(codex.isInstalled());
    // Quotes, a line break, a tab, `$HOME` and backticks would all change if the prompt passed
    // through a shell. The recorded argument has to equal this text exactly.
    const QString prompt =
        QStringLiteral("# Feedback\n\n1. The “Save” button — overlaps & hides\n\ttabs $HOME `x`\n");
    // The two ids differ to show that `nativeID` is the one used. Its space and slash test the
    // link: the space becomes `%20` and the slash stays.
    AgentThread thread{.id = "ignored", .app = AppID::codex, .nativeID = "019a-b c/d"};

    EXPECT_EQ(codex.send(PreparedPrompt{.prompt = prompt}, thread), SendOutcome::sent());
    const QList<fixtures::Call> calls = fixtures::recordedCalls(tool);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].args, QStringList({"queue", "--thread", "019a-b c/d", "--message", prompt}));
    EXPECT_EQ(calls[0].input, QByteArray());
    ASSERT_EQ(fake.fakeWorkspace.openedURLs.size(), 1);
    EXPECT_EQ(fake.fakeWorkspace.openedURLs[0].toString(QUrl::FullyEncoded),
              QStringLiteral("codex://threads/wake/019a-b%20c/d"));
    // The wake link is opened without bringing the app to the front, unlike the link that `start`
    // opens.
    EXPECT_FALSE(fake.fakeWorkspace.openActivations[0]);
}

TEST_F(CodexTest, SendFailures) {
    AgentThread thread{.id = "T1", .app = AppID::codex, .nativeID = "T1"};
    // What the tool writes to its error output becomes the failure message. The next case writes
    // nothing there, so the message is built from the command and its exit code.
    installCodex(QStringLiteral("echo 'error: thread T1 not found' >&2; exit 1"));
    EXPECT_EQ(fixtures::failureOf([&] { codex.send({.prompt = "hi"}, thread); }),
              QStringLiteral("error: thread T1 not found"));
    installCodex(QStringLiteral("exit 1"));
    EXPECT_EQ(fixtures::failureOf([&] { codex.send({.prompt = "hi"}, thread); }),
              QStringLiteral("codex queue --thread failed (1)."));

    // Linux cannot pass a prompt this long as one argument: refused before anything runs.
    const QString huge(200000, QLatin1Char('a'));
    EXPECT_TRUE(fixtures::failureOf([&] {
                    codex.send({.prompt = huge}, thread);
                }).contains(QStringLiteral("131071 bytes")));
    // One record for each of the two short prompts above. A third would mean the tool had been run
    // with the oversized one.
    EXPECT_EQ(fixtures::recordedCalls(home.file(QStringLiteral(".local/bin/codex"))).size(), 2);
    EXPECT_TRUE(fake.fakeWorkspace.openedURLs.isEmpty()) << "a failed queue must not wake the app";
}

// Once `codex queue` took the message, Codex has it: a wake link that does not open only
// leaves the app's view where it was. Reporting a failure would have the user send again
// and Codex get the message twice.
TEST_F(CodexTest, QueuedMessageIsSentWhenTheWakeLinkFails) {
    installCodex();
    // The fake still notes the link it refuses to open, which is why one URL is expected below.
    fake.fakeWorkspace.openResult = false;
    EXPECT_EQ(codex.send({.prompt = "hi"}, AgentThread{.id = "T1", .app = AppID::codex, .nativeID = "T1"}),
              SendOutcome::sent());
    EXPECT_EQ(fixtures::recordedCalls(home.file(QStringLiteral(".local/bin/codex"))).size(), 1);
    EXPECT_EQ(fake.fakeWorkspace.openedURLs.size(), 1);
    EXPECT_EQ(
        fake.fakeLog.lines(),
        QStringList{QStringLiteral("Snagwise: Codex: the message is queued, but the wake link did not open: "
                                   "Can't open codex://threads/wake/T1.")});
    EXPECT_EQ(fake.fakeLog.failures(), fake.fakeLog.lines()) << "a link that did not open is a warning";
}

TEST_F(CodexTest, SendWithoutAnyToolFailsBeforeRunningAnything) {
    // These absolute paths lie outside the temporary home, so the fake environment cannot hide a
    // tool installed there.
    for (const char* path : {"/opt/homebrew/bin/codex", "/usr/local/bin/codex", "/usr/bin/codex"})
        if (Proc::isExecutableFile(QString::fromLatin1(path)))
            GTEST_SKIP() << "a real codex is installed at " << path;
    const QString shell =
        fixtures::writeRecordingTool(home.file(QStringLiteral("login-shell")), QStringLiteral("exit 1"));
    // A shell that exits with 1 keeps a lookup through the login shell from finding a tool on the
    // machine that runs the test.
    fake.fakeEnv.setValue(QStringLiteral("SHELL"), shell);
    EXPECT_FALSE(codex.isInstalled());
    EXPECT_EQ(fixtures::failureOf([&] { codex.send({.prompt = "hi"}, AgentThread{.nativeID = "T1"}); }),
              QStringLiteral("Can't find Codex's command-line tool. Is the codex command installed?"));
    EXPECT_TRUE(fake.fakeWorkspace.openedURLs.isEmpty());
}

TEST_F(CodexTest, InstalledThroughTheAppLocation) {
    EXPECT_FALSE(codex.isInstalled());
    fake.fakeWorkspace.appLocations.insert(QStringLiteral("com.openai.codex"),
                                           home.file(QStringLiteral("ChatGPT.app")));
    // The app's location alone is enough: no tool has been written to this home yet.
    EXPECT_TRUE(codex.isInstalled());
    // The app's bundled tool comes first.
    const QString bundled = fixtures::writeRecordingTool(home.file(
        QStringLiteral("ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex")));
    // Both tools now exist. Records are kept per tool, so the single call found under `bundled`
    // shows which one was chosen.
    installCodex();
    codex.send({.prompt = "hi"}, AgentThread{.nativeID = "T1"});
    EXPECT_EQ(fixtures::recordedCalls(bundled).size(), 1);
}

TEST_F(CodexTest, StartOpensTheNewThreadLink) {
    // Left bare, `&` or `#` would cut the prompt short, and `+` could be read back as a space.
    // They must arrive as `%26`, `%23` and `%2B`, and the `ä` as its two UTF-8 bytes, `%C3%A4`.
    const QString prompt = QStringLiteral("a&b=c?d#e f\nnäive 100%+~._-");
    const SendOutcome outcome =
        codex.start({.prompt = prompt}, PickProject{.name = "app", .path = "/work/my app"},
                    QStringLiteral("A title"), ClaudeOpenIn::terminal);
    EXPECT_EQ(outcome, SendOutcome::opened(QStringLiteral(
                           "Opened in Codex with the prompt filled in. Press Return there to send.")));
    ASSERT_EQ(fake.fakeWorkspace.openedURLs.size(), 1);
    const QString link = fake.fakeWorkspace.openedURLs[0].toString(QUrl::FullyEncoded);
    EXPECT_EQ(link, QStringLiteral("codex://threads/new?path=/work/"
                                   "my%20app&prompt=a%26b%3Dc%3Fd%23e%20f%0An%C3%A4ive%20100%25%2B~._-"));
    EXPECT_FALSE(link.contains(QStringLiteral("title"))) << "start ignores the title";
    EXPECT_TRUE(fake.fakeWorkspace.openActivations[0]);

    // Here a link that does not open is a failure, unlike in `send`: nothing was queued
    // beforehand, so the prompt has not reached Codex.
    fake.fakeWorkspace.openResult = false;
    EXPECT_TRUE(fixtures::failureOf([&] {
                    codex.start({.prompt = "x"}, {.path = "/w"}, {}, ClaudeOpenIn::app);
                }).startsWith(QStringLiteral("Can't open codex://threads/new")));
}

// Without the desktop app nothing takes codex:// links: the thread starts in a terminal,
// the Codex tool running in the project folder with the prompt of the batch as its
// first message, whatever that prompt begins with.
TEST_F(CodexTest, StartWithoutALinkHandlerRunsTheToolInATerminal) {
    fake.fakeWorkspace.unhandledSchemes = {QStringLiteral("codex")};
    // `$d` and `$n` are variables of the recording script: its calls folder and the number of the
    // call, counted from 0. The working folder of the first call is therefore found in `cwd.0`.
    const QString tool = installCodex(QStringLiteral("pwd > \"$d/cwd.$n\""));
    const QString batch = home.file(QStringLiteral("feedback/batch 1"));
    // Spaces, double quotes and a dollar sign in the path check that the generated script quotes
    // it properly. `$x` must stay literal and not expand to nothing.
    const QString project = home.file(QStringLiteral("my \"project\" $x"));
    QDir().mkpath(project);
    const QString prompt = QStringLiteral("--help me: the “Save” button\n$HOME `x`");
    ASSERT_TRUE(QDir().mkpath(batch));
    {
        // The file holds the same text as the `PreparedPrompt`, so the expected argument is the
        // same whichever of the two the script takes it from.
        QFile f(batch + QStringLiteral("/prompt.md"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(prompt.toUtf8());
    }
    EXPECT_EQ(codex.start({.prompt = prompt, .folder = QUrl::fromLocalFile(batch)},
                          PickProject{.path = project}, QStringLiteral("ignored"), ClaudeOpenIn::app),
              SendOutcome::opened(QStringLiteral("Started in Terminal.")));
    EXPECT_TRUE(fake.fakeWorkspace.openedURLs.isEmpty());
    const QString script = batch + QStringLiteral("/start.command");
    ASSERT_EQ(fake.fakeWorkspace.terminalScripts, QStringList{script});
    EXPECT_EQ(QFileInfo(script).permissions() & QFile::ExeOwner, QFile::ExeOwner);

    // What the terminal would run.
    QProcess terminal;
    // With no input to wait for, nothing in the script can block on the terminal of the person
    // running the tests.
    terminal.setStandardInputFile(QProcess::nullDevice());
    terminal.start(QStringLiteral("/bin/sh"), {script});
    ASSERT_TRUE(terminal.waitForFinished(20000));
    ASSERT_EQ(terminal.exitCode(), 0) << terminal.readAllStandardError().toStdString();
    const QList<fixtures::Call> calls = fixtures::recordedCalls(tool);
    ASSERT_EQ(calls.size(), 1);
    // The `--` ends the options. Without it a prompt beginning with `--help` would be taken as a
    // flag instead of the first message.
    EXPECT_EQ(calls[0].args, (QStringList{QStringLiteral("-C"), project, QStringLiteral("--"), prompt}));
    EXPECT_EQ(
        QString::fromUtf8(fixtures::readAll(fixtures::callsDir(tool) + QStringLiteral("/cwd.0"))).trimmed(),
        project);

    // No tool: nothing is written or run.
    QFile::remove(tool);
    // The earlier script has to go, or its presence below would say nothing about the second
    // `start`.
    QFile::remove(script);
    fake.fakeWorkspace.terminalScripts.clear();
    const QString shell =
        fixtures::writeScript(home.file(QStringLiteral("login-shell")), QStringLiteral("exit 1"));
    fake.fakeEnv.setValue(QStringLiteral("SHELL"), shell);
    // A machine may have a real tool outside the temporary home. In that case this last part is
    // passed over, because the missing-tool message could not appear.
    if (!CodexDestination().isInstalled() && !Proc::which(QStringLiteral("codex"))) {
        EXPECT_EQ(fixtures::failureOf([&] {
                      codex.start({.prompt = prompt, .folder = QUrl::fromLocalFile(batch)}, {.path = project},
                                  {}, ClaudeOpenIn::app);
                  }),
                  QStringLiteral("Can't find Codex's command-line tool. Is the codex command installed?"));
        EXPECT_FALSE(QFileInfo::exists(script));
        EXPECT_TRUE(fake.fakeWorkspace.terminalScripts.isEmpty());
    }
}

// The query cuts the title text before it sorts: a preview of megabytes costs no more
// than a short one, and every title comes out as it does from the whole text.
TEST_F(CodexTest, TitlesOfHugePreviewsAreUnchanged) {
    const QString words = QStringLiteral("The header overlaps the search field on narrow windows ");
    QString huge;
    // `3 << 20` is 3145728 characters, and since the words are plain ASCII that is also the size
    // in bytes.
    while (huge.size() < (3 << 20))
        huge += words;
    // One visible sign made of four emoji and three joiners: 11 UTF-16 units or 25 bytes in UTF-8.
    // Repeated 120 times it exceeds the limit of 90 however it is counted, and a cut at the wrong
    // unit would split it.
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    QString emoji;
    for (int i = 0; i < 120; ++i)
        emoji += family;
    // Each entry is a way for an early cut to change the title. The 5000 line breaks are the
    // hardest: keeping just the first few hundred characters would leave only breaks and give the
    // placeholder instead of `late first line`. The second entry mixes several kinds of line
    // break, including the Unicode separator.
    const QList<QString> previews = {
        huge,
        QStringLiteral("\n\r\n\u2028") + huge,
        QString(5000, QLatin1Char('\n')) + QStringLiteral("late first line\n") + huge,
        QStringLiteral("short line\n") + huge,
        emoji + QStringLiteral("\n") + huge,
        QStringLiteral("   \t  indented\n") + huge,
    };
    {
        fixtures::Database db(dbPath());
        db.exec(QString::fromUtf8(schema));
        // Bound values instead of `addThread`, so megabytes of text need not be pasted into an SQL
        // string.
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.handle(),
                                     "insert into threads(id, name, title, preview, cwd, recency_at_ms, "
                                     "archived, source) values(?, '', '', ?, '/w', ?, 0, 'cli')",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        for (qsizetype i = 0; i < previews.size(); ++i) {
            const QByteArray id = QByteArray::number(i);
            const QByteArray text = previews[i].toUtf8();
            // `SQLITE_TRANSIENT` makes SQLite take its own copy, so the binding does not depend on
            // these local byte arrays staying alive.
            sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            // Falling times, 1000, 999 and so on, keep the listed order equal to the order of
            // `previews`. The comparison below relies on that when it uses one index for both.
            sqlite3_bind_int64(insert, 3, 1000 - i);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            // A statement that has been stepped must be reset before new values can be bound to it
            // in the next round.
            sqlite3_reset(insert);
        }
        // An open statement would keep SQLite from closing the connection fully at the end of the
        // block.
        sqlite3_finalize(insert);
    }
    const QList<AgentThread> threads = codex.threads();
    ASSERT_EQ(threads.size(), previews.size());
    for (qsizetype i = 0; i < previews.size(); ++i) {
        SCOPED_TRACE(i);
        // The expected title is worked out from the whole preview with the same limit of 90, so
        // any difference comes from the text having been cut too early in the query.
        QString expected = listTitle(previews[i], 90);
        if (expected.isEmpty())
            expected = QStringLiteral("Untitled thread");
        EXPECT_EQ(threads[i].title, expected);
    }
}

} // namespace
