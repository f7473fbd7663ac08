/*
 * Runs the Kestrel Code destination against a SQLite file and a shell script, both placed where
 * the code looks for its database and its tool. Table rows and JSON list files go in; threads,
 * outcomes and error messages come out, and the script's record of arguments and standard input
 * shows what was asked of it. The fixture sets KESTRELCODE_HOME before any path is requested,
 * because the database and tool paths follow that variable. Recorded calls pile up within a test,
 * even when the script is installed again.
 */
#include "delivery/Kestrel.h"
#include "core/Failures.h"
#include "delivery/Fixtures.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// Members are built before the constructor body runs, so home already exists when its path is put
// into the environment. The platform scope is declared after the fake it installs and therefore
// ends before it.
class KestrelTest : public ::testing::Test {
protected:
    KestrelTest() {
        fake.fakeEnv.setHome(home.path());
        fake.fakeEnv.setValue(QStringLiteral("KESTRELCODE_HOME"), kestrelHome());
    }
    QString kestrelHome() const { return home.file(QStringLiteral("k")); }
    // The file is named after the bare project ID because the script looks it up by its fourth
    // argument: in "thread list --project P1 --json" that is P1.
    QString listFile(const QString& project) const {
        return kestrelHome() + QStringLiteral("/lists/") + project;
    }

    // The projects table with the given rows (id, title, root, deleted, archived, updated).
    void makeProjects(const QString& rows) {
        // The connection closes when the helper returns, so it holds no lock while the code under
        // test reads. The helper works once per database file, since creating the same table again
        // fails.
        fixtures::Database db(Kestrel::databasePath());
        db.exec(QStringLiteral(
            "create table projection_projects(project_id text, title text, workspace_root text,"
            " deleted_at text, archived_at text, updated_at integer)"));
        if (!rows.isEmpty())
            db.exec(QStringLiteral("insert into projection_projects values ") + rows);
    }
    // A tool whose `thread list` prints lists/<project> and fails when there is none;
    // `failOn` makes calls whose first two arguments match exit 1 silently.
    QString installTool(const QString& failOn = QString()) {
        // Tests write their list files into this folder, so installTool has to run before
        // writeList.
        QDir().mkpath(kestrelHome() + QStringLiteral("/lists"));
        // With an empty failOn the script compares against an empty text, which can't match
        // because "$1 $2" contains at least the space. Each call is recorded before this part
        // runs, so failing calls are counted too. Installing again replaces the script but keeps
        // the earlier records.
        return fixtures::writeRecordingTool(
            Kestrel::toolPath(),
            QStringLiteral(
                "[ \"$1 $2\" = '%1' ] && exit 1\n"
                "if [ \"$1 $2\" = 'thread list' ]; then cat '%2'/\"$4\" 2>/dev/null || exit 1; fi\n"
                "exit 0")
                .arg(failOn, kestrelHome() + QStringLiteral("/lists")));
    }
    void writeList(const QString& project, const QByteArray& json) {
        QFile f(listFile(project));
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    // Reads the records from disk each time, so a result taken earlier doesn't grow with later
    // calls.
    QList<fixtures::Call> calls() const { return fixtures::recordedCalls(Kestrel::toolPath()); }

    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    KestrelDestination kestrel;
};

TEST_F(KestrelTest, HomeToolAndInstalledCheckFollowTheEnvironment) {
    EXPECT_EQ(Kestrel::toolPath(), kestrelHome() + QStringLiteral("/bin/kestrel"));
    EXPECT_EQ(Kestrel::databasePath(), kestrelHome() + QStringLiteral("/userdata/statev2.sqlite"));
    EXPECT_FALSE(kestrel.isInstalled());
    installTool();
    EXPECT_TRUE(kestrel.isInstalled());
    // Without the variable the home falls back to a folder where no tool was written. The answer
    // turns false again although the first tool still exists, so the check follows the current
    // environment.
    fake.fakeEnv.unset(QStringLiteral("KESTRELCODE_HOME"));
    EXPECT_EQ(Kestrel::home(), home.path() + QStringLiteral("/.kestrel"));
    EXPECT_FALSE(kestrel.isInstalled());
}

TEST_F(KestrelTest, ProjectsNewestFirstWithoutDeletedOrArchived) {
    EXPECT_EQ(fixtures::failureOf([] { Kestrel::projects(); }),
              QStringLiteral("Can't read Kestrel Code's projects at ") + Kestrel::databasePath() +
                  QStringLiteral("."));
    // failureOf returns only the text of an error, so its type needs a check of its own.
    EXPECT_THROW(Kestrel::projects(), Kestrel::CLIError);
    EXPECT_FALSE(QFileInfo::exists(Kestrel::databasePath())) << "a read-only open must not create the file";

    // The deleted and archived rows have the highest update value, 9, so they would head the list
    // if they were let through. Of the others, 3 comes before 1, and the null title is read as an
    // empty text.
    makeProjects(QStringLiteral(
        "('old', 'Old', '/w/old', null, null, 1), ('new', null, '/w/new', null, null, 3),"
        "('gone', 'Gone', '/w/gone', '2024', null, 9), ('shelved', 'S', '/w/s', null, '2024', 9)"));
    const QList<Kestrel::Project> projects = Kestrel::projects();
    EXPECT_EQ(projects, QList<Kestrel::Project>({{"new", "", "/w/new"}, {"old", "Old", "/w/old"}}));
}

TEST_F(KestrelTest, ChangedOrLockedProjectTable) {
    {
        // A readable database that lacks the expected table gives an error of its own, with
        // SQLite's reason attached, instead of the "Can't read" message. The block closes the
        // connection before the read.
        fixtures::Database db(Kestrel::databasePath());
        db.exec(QStringLiteral("create table projects(id text)"));
    }
    EXPECT_EQ(fixtures::failureOf([] { Kestrel::projects(); }),
              QStringLiteral("Kestrel Code's project table has changed: no such table: projection_projects"));

    // Still locked after the 2 s busy timeout: a read failure, not a "changed" table.
    QFile::remove(Kestrel::databasePath());
    makeProjects(QStringLiteral("('p', 'P', '/w', null, null, 1)"));
    fixtures::Database writer(Kestrel::databasePath());
    // In rollback-journal mode an exclusive transaction keeps readers out, whereas in WAL mode
    // they could carry on. Nothing commits it, so the lock lasts as long as writer does.
    writer.exec(
        QStringLiteral("pragma journal_mode=delete; begin exclusive; delete from projection_projects;"));
    EXPECT_EQ(fixtures::failureOf([] { Kestrel::projects(); }),
              QStringLiteral("Can't read Kestrel Code's projects at ") + Kestrel::databasePath() +
                  QStringLiteral(": database is locked."));
}

TEST_F(KestrelTest, ThreadsOfEveryProjectThatAnswers) {
    makeProjects(
        QStringLiteral("('P1', 'Web', '/w/web', null, null, 3), ('P2', 'Broken', '/w/b', null, null, 2),"
                       "('P3', 'Odd', '/w/o', null, null, 1)"));
    installTool();
    // The three entries differ in their times and optional keys: fractional seconds in UTC, an
    // offset with no status or settled key, and a text that isn't a time. The extra key in the
    // first must do no harm.
    writeList(QStringLiteral("P1"), R"([
        {"threadId":"t1","projectId":"P1","title":"Fix header","status":"running","updatedAt":"2024-05-01T09:30:00.250Z","settled":true,"extra":1},
        {"threadId":"t2","projectId":"P1","title":"Plain","updatedAt":"2024-05-01T11:30:00+02:00","parentThreadId":"t1"},
        {"threadId":"t3","projectId":"P1","title":"Bad time","status":"idle","updatedAt":"yesterday","settled":false}
    ])");
    // P2's listing fails (no list file); P3's has a number where text belongs.
    writeList(QStringLiteral("P3"),
              R"([{"threadId":7,"projectId":"P3","title":"x","updatedAt":"2024-05-01T09:30:00Z"}])");

    // All three threads come from P1. The failed call for P2 and the undecodable list of P3 each
    // cost only their own project's threads.
    const QList<AgentThread> threads = kestrel.threads();
    ASSERT_EQ(threads.size(), 3);
    EXPECT_EQ(threads[0].id, QStringLiteral("t1"));
    EXPECT_EQ(threads[0].nativeID, QStringLiteral("t1"));
    EXPECT_EQ(threads[0].app, AppID::kestrel);
    EXPECT_EQ(threads[0].title, QStringLiteral("Fix header"));
    // The subtitle is the project's title from the database; the JSON entry holds only the
    // project's ID.
    EXPECT_EQ(threads[0].subtitle, QStringLiteral("Web"));
    EXPECT_EQ(threads[0].folder, std::nullopt);
    EXPECT_EQ(threads[0].updated, QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0, 250), Qt::UTC));
    EXPECT_TRUE(threads[0].isRunning);
    EXPECT_TRUE(threads[0].isSettled);
    // 11:30 at +02:00 is 09:30 UTC, so times with different offsets become comparable.
    EXPECT_EQ(threads[1].updated, QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC));
    // A missing status counts as not running, and a missing settled key as not settled.
    EXPECT_FALSE(threads[1].isRunning);
    EXPECT_FALSE(threads[1].isSettled);
    // An unreadable time doesn't drop the thread or the list; it gets the fixed early date
    // instead.
    EXPECT_EQ(threads[2].updated, KestrelThread::distantPast());
    EXPECT_FALSE(threads[2].isRunning);

    // Compared as a set, so the test doesn't depend on the order in which the projects are asked.
    QSet<QStringList> argvs;
    for (const fixtures::Call& call : calls())
        argvs.insert(call.args);
    EXPECT_EQ(argvs, QSet<QStringList>({{"thread", "list", "--project", "P1", "--json"},
                                        {"thread", "list", "--project", "P2", "--json"},
                                        {"thread", "list", "--project", "P3", "--json"}}));

    // Read directly, a failing listing passes its failure on.
    EXPECT_EQ(fixtures::failureOf([] {
                  Kestrel::threads({"P2", "Broken", "/w/b"});
              }),
              QStringLiteral("kestrel thread list failed (1)."));
}

TEST(KestrelThreadJson, WholeListFailsOnAMissingOrMistypedKey) {
    // The closing brace is left off so that each case can add keys before ending the object.
    const QByteArray good =
        R"({"threadId":"t","projectId":"p","title":"x","updatedAt":"2024-05-01T09:30:00Z")";
    struct Case {
        QByteArray json;
        bool decodes;
    };
    // Null in an optional key counts as absent, but a wrong type in it is an error. One bad entry
    // refuses the good ones beside it: the third case fails because its second thread has no
    // updatedAt. An empty array is a valid list, while an object is not.
    const QList<Case> cases = {
        {"[" + good + "}]", true},
        {"[" + good + R"(,"status":null,"settled":null,"parentThreadId":null}])", true},
        {"[" + good + "}," + R"({"threadId":"t2","projectId":"p","title":"x"}])", false},
        {"[" + good + R"(,"settled":"yes"}])", false},
        {"[" + good + R"(,"status":1}])", false},
        {"{}", false},
        {"not json", false},
        {"[]", true},
    };
    // Only CLIError counts as a refusal; an exception of another type would escape and fail the
    // test.
    for (const Case& c : cases) {
        bool decoded = true;
        try {
            KestrelThread::decodeList(c.json);
        } catch (const Kestrel::CLIError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.json.constData();
    }
}

TEST_F(KestrelTest, SendHandsTheWholePromptOnStandardInput) {
    installTool();
    // Quotes and $HOME would show if the text passed through a shell on its way, as they would
    // come out changed.
    QString prompt = QStringLiteral("# Feedback “quoted” $HOME\n");
    // Over a million characters is more than Linux accepts as one argument and more than a pipe
    // holds by default, so the sender has to keep writing while the tool reads.
    while (prompt.size() < (1 << 20))
        prompt += QStringLiteral("line of feedback with ünïcödé\n");
    EXPECT_EQ(kestrel.send({.prompt = prompt}, AgentThread{.id = "x", .nativeID = "T-9"}),
              SendOutcome::sent());
    ASSERT_EQ(calls().size(), 1);
    // The thread is addressed by its nativeID, T-9, not by its id, x.
    EXPECT_EQ(calls()[0].args, QStringList({"thread", "send", "T-9", "-"}));
    EXPECT_EQ(calls()[0].input, prompt.toUtf8());

    installTool(QStringLiteral("thread send"));
    EXPECT_EQ(fixtures::failureOf([&] { kestrel.send({.prompt = "hi"}, AgentThread{.nativeID = "T-9"}); }),
              QStringLiteral("kestrel thread send failed (1)."));
}

TEST(KestrelStartArgs, TitleOnlyWhenNotBlank) {
    // A title of nothing but white space adds no option. Otherwise it is trimmed at both ends and
    // placed ahead of the project.
    EXPECT_EQ(Kestrel::startArgs("P", " \n\t "), QStringList({"thread", "start", "P", "-"}));
    EXPECT_EQ(Kestrel::startArgs("P", "  New header \n"),
              QStringList({"thread", "start", "--title", "New header", "P", "-"}));
}

TEST_F(KestrelTest, StartFindsTheProjectOrRegistersTheFolder) {
    // The row with an empty root is also the newest, so it would be met first; it must not count
    // as the parent of every folder.
    makeProjects(
        QStringLiteral("('empty', 'No root', '', null, null, 9), ('app', 'App', '/w/app', null, null, 5),"
                       "('slash', 'Slash', '/w/lib/', null, null, 4)"));
    installTool();
    struct Case {
        PickProject project;
        QString title;
        QList<QStringList> expected;
    };
    // An ID picked earlier wins over the path. Otherwise trailing slashes are ignored on both
    // sides and a folder inside a project's root belongs to that project, so /w/app/web/src starts
    // in app. /w/app2 only begins with the same letters as /w/app, so it is registered first and
    // then started by its path.
    const QList<Case> cases = {
        {{"picked", "/anywhere", QStringLiteral("K1")},
         "T",
         {{"thread", "start", "--title", "T", "K1", "-"}}},
        {{"app", "/w/app", std::nullopt}, "", {{"thread", "start", "app", "-"}}},
        {{"app", "/w/app/", std::nullopt}, "", {{"thread", "start", "app", "-"}}},
        {{"sub", "/w/app/web/src", std::nullopt}, "", {{"thread", "start", "app", "-"}}},
        {{"lib", "/w/lib", std::nullopt}, "", {{"thread", "start", "slash", "-"}}},
        {{"app2", "/w/app2", std::nullopt},
         "  ",
         {{"project", "add", "/w/app2"}, {"thread", "start", "/w/app2", "-"}}},
    };
    int seen = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(kestrel.start({.prompt = "go"}, c.project, c.title, ClaudeOpenIn::app),
                  SendOutcome::sent());
        const QList<fixtures::Call> all = calls();
        QList<QStringList> made;
        // Records from earlier cases are still there, so only those from seen onward belong to
        // this case.
        for (qsizetype i = seen; i < all.size(); ++i)
            made.append(all[i].args);
        EXPECT_EQ(made, c.expected) << c.project.path.toStdString();
        // The start comes last, after any registration, and it is the call that receives the
        // prompt.
        EXPECT_EQ(all.last().input, QByteArray("go"));
        seen = int(all.size());
    }

    // A project picked from Kestrel Code's own list needs no database.
    QFile::remove(Kestrel::databasePath());
    EXPECT_NO_THROW(
        kestrel.start({.prompt = "go"}, {"picked", "/x", QStringLiteral("K2")}, {}, ClaudeOpenIn::app));
    EXPECT_EQ(calls().last().args, QStringList({"thread", "start", "K2", "-"}));
    // Without the database every folder is registered.
    kestrel.start({.prompt = "go"}, {"app", "/w/app", std::nullopt}, {}, ClaudeOpenIn::app);
    // The same folder led to the ID app while the database existed; now its path takes the place
    // of the ID.
    EXPECT_EQ(calls().last().args, QStringList({"thread", "start", "/w/app", "-"}));

    // A failed registration starts nothing.
    installTool(QStringLiteral("project add"));
    const qsizetype before = calls().size();
    EXPECT_EQ(fixtures::failureOf([&] {
                  kestrel.start({.prompt = "go"}, {"n", "/w/new", std::nullopt}, {}, ClaudeOpenIn::app);
              }),
              QStringLiteral("kestrel project add failed (1)."));
    // The one new record is the failed "project add" itself, so no "thread start" followed it.
    EXPECT_EQ(calls().size(), before + 1);
}

} // namespace
