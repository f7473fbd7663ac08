// --list-threads and --send-test against fixture homes: fake agent tools on known paths
// that record their arguments, and the agents' databases made with the C API.
#include "delivery/Fixtures.h"
#include "harness/HarnessRun.h"
#include "support/HostileFiles.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// Kestrel Code with one project and 20 threads, one a day; the newest has a 60-character
// title, the one before it is running and settled.
void kestrelFixture(const HarnessHome& home) {
    {
        // The block ends the life of db as soon as the rows are in, before the rest of the fixture
        // is set up.
        fixtures::Database db(home.file(QStringLiteral(".kestrel/userdata/statev2.sqlite")));
        db.exec(QStringLiteral(
            "create table projection_projects(project_id text, title text, workspace_root text,"
            " deleted_at text, archived_at text, updated_at integer);"
            "insert into projection_projects values ('p1', 'Proj', '/work/p', null, null, 1)"));
    }
    QStringList items;
    // The threads go into the list oldest first, so a listing that starts with k20 shows that the
    // program sorts them itself.
    for (int day = 1; day <= 20; ++day) {
        // Sixty characters are more than the 48 a listing line keeps, so k20 also tests the cut.
        const QString title =
            day == 20 ? QStringLiteral("abcdefghij").repeated(6) : QStringLiteral("title %1").arg(day);
        // A piece of JSON that brings its own leading comma; it stays empty for the other days,
        // which keeps their objects valid.
        QString extra;
        if (day == 19)
            extra = QStringLiteral(", \"status\": \"running\", \"settled\": true");
        // Each arg() fills the lowest marker left, so the calls must follow the numbering, and a
        // title holding something like "%3" would be filled by a later call. Day 19 becomes
        // 2025-03-19T10:09:00Z; day 20 has minute 00, since the last digit alone is used.
        items << QStringLiteral("{\"threadId\": \"k%1\", \"projectId\": \"p1\", \"title\": \"%2\", "
                                "\"updatedAt\": \"2025-03-%3T10:0%4:00Z\"%5}")
                     .arg(day)
                     .arg(title)
                     .arg(day, 2, 10, QLatin1Char('0'))
                     .arg(day % 10)
                     .arg(extra);
    }
    QFile list(home.file(QStringLiteral("kestrel-threads.json")));
    // A failed ASSERT leaves only this function, not the test that called it: the failure is
    // recorded and the test runs on with a half-made fixture.
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write((QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']')).toUtf8());
    list.close();
    fixtures::writeRecordingTool(
        home.file(QStringLiteral(".kestrel/bin/kestrel")),
        QStringLiteral("if [ \"$1 $2\" = \"thread list\" ]; then cat \"$HOME/kestrel-threads.json\"; fi"));
}

// The fixture writes the tool at this path and the tests read its recorded calls back from the
// same path, so both must use this function.
QString codexTool(const HarnessHome& home) {
    return home.file(QStringLiteral(".local/bin/codex"));
}

// Codex with two threads, one archived, and its command-line tool.
void codexFixture(const HarnessHome& home) {
    {
        // Each row takes a different way to its texts. c1 has a name and a project, giving "First
        // codex" and "Web"; c2 has neither, so its title column and the last part of its folder
        // give "Second" and "site". The other two time columns are 0, which leaves updated_at_ms
        // to date them: 1743501600000 is 1 April 2025, 10:00 UTC.
        fixtures::Database db(home.file(QStringLiteral(".codex/state_1.sqlite")));
        db.exec(QStringLiteral(
            "create table projects(id text primary key, name text);"
            "create table threads(id text primary key, name text, title text, preview text, cwd text,"
            "  recency_at_ms integer, updated_at_ms integer, updated_at integer, archived integer,"
            "  project_id text, attached_thread_parent_id text, source text);"
            "insert into projects values ('w', 'Web');"
            "insert into threads values ('c1', 'First codex', '', 'p', '/w', 0, 1743501600000, 0, 1, 'w', "
            "null, 'cli');"
            "insert into threads values ('c2', '', 'Second', 'p', '/x/site', 0, 1743415200000, 0, 0, null, "
            "null, 'cli');"));
    }
    fixtures::writeRecordingTool(codexTool(home));
    // The wake link after a send goes to this stand-in, not to a desktop.
    fixtures::writeRecordingTool(home.bin() + QStringLiteral("/xdg-open"));
}

// ASSERT_TRUE needs a function that returns nothing, hence this wrapper. After a failure the
// caller carries on, so the message names the path.
void writeFile(const QString& path, const QByteArray& data) {
    ASSERT_TRUE(hostile::writeFile(path, data)) << path.toStdString();
}

// Claude Code with its tool, an archived desktop-app session and a live, busy terminal
// session of this test's own process (alive for as long as the run).
void claudeFixture(const HarnessHome& home) {
    fixtures::writeRecordingTool(home.file(QStringLiteral(".local/bin/claude")));
    // 1743580800000 is 2 April 2025, 08:00 UTC. The archived flag shows up as the "settled" tag,
    // and "site" comes from the end of cwd.
    writeFile(home.config() + QStringLiteral("/Claude/claude-code-sessions/a/b/local_1.json"),
              R"({"sessionId": "d1", "cwd": "/w/site", "title": "Desk title", "lastActivityAt": 1743580800000,
                  "isArchived": true})");
    // The time is 1 January 2030, UTC. It lies after the other session's, so t1 is listed first,
    // although its line reads 01-01 and the next one 04-02: the year is not printed.
    writeFile(home.file(QStringLiteral(".claude/sessions/live.json")),
              QStringLiteral(
                  R"({"pid": %1, "sessionId": "t1", "cwd": "/w/api", "name": "Live one", "status": "busy",
                                 "updatedAt": 1893456000000})")
                  .arg(QCoreApplication::applicationPid())
                  .toUtf8());
}

} // namespace

TEST(HarnessListThreads, ListsEveryAppWithCountsNewestFirstAndTags) {
    HarnessHome home;
    kestrelFixture(home);
    codexFixture(home);
    claudeFixture(home);
    const HarnessResult r = home.run({QStringLiteral("--list-threads")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // A copy, because the times in it are replaced below; r.out keeps the real output for the
    // failure message.
    QStringList lines = r.lines();
    // Elapsed times vary; everything else is fixed.
    lines.replaceInStrings(QRegularExpression(QStringLiteral("^(   \\d+ threads in )\\d+( ms)$")),
                           QStringLiteral("\\1N\\2"));
    // The count is of all the threads read, while the lines below stop at fifteen. k20's title is
    // cut to 48 characters and its project still follows.
    QStringList expected{
        QStringLiteral("== Kestrel Code (installed: true)"), QStringLiteral("   20 threads in N ms"),
        QStringLiteral("   03-20 10:00  k20  ") + QStringLiteral("abcdefghij").repeated(6).left(48) +
            QStringLiteral(" \u00b7 Proj"),
        QStringLiteral("   03-19 10:09  k19  title 19 \u00b7 Proj  [running, settled]")};
    // Thirteen lines, k18 down to k6, which with the two above make fifteen; k5 to k1 are counted
    // but not printed. Day 18 gives "03-18 10:08  k18".
    for (int day = 18; day >= 6; --day)
        expected << QStringLiteral("   03-%1 10:0%2  k%3  title %3 \u00b7 Proj")
                        .arg(day, 2, 10, QLatin1Char('0'))
                        .arg(day % 10)
                        .arg(day);
    expected << QStringLiteral("== Codex (installed: true)") << QStringLiteral("   2 threads in N ms")
             << QStringLiteral("   04-01 10:00  c1  First codex \u00b7 Web  [settled]")
             << QStringLiteral("   03-31 10:00  c2  Second \u00b7 site")
             << QStringLiteral("== Claude Code (installed: true)") << QStringLiteral("   2 threads in N ms")
             << QStringLiteral("   01-01 00:00  t1  Live one \u00b7 api  [Terminal, running, pid %1]")
                    .arg(QCoreApplication::applicationPid())
             << QStringLiteral("   04-02 08:00  d1  Desk title \u00b7 site  [App, settled]");
    // Comparing the whole list also catches an extra line, a missing one or apps in another order.
    EXPECT_EQ(lines, expected) << r.out.toStdString();

    // One app by name; a word that names no app lists all three.
    const HarnessResult codex = home.run({QStringLiteral("--list-threads"), QStringLiteral("codex")});
    EXPECT_TRUE(codex.out.startsWith(QStringLiteral("== Codex (installed: true)\n")));
    // The heading, the count and two threads; a second app would add at least its heading.
    EXPECT_EQ(codex.lines().size(), 4);
    const HarnessResult claude = home.run({QStringLiteral("--list-threads"), QStringLiteral("claude")});
    EXPECT_TRUE(claude.out.startsWith(QStringLiteral("== Claude Code (installed: true)\n")));
    EXPECT_EQ(claude.lines().size(), 4);
    // Names are matched by case: "Codex" with a capital is not "codex", so it counts as a word
    // that names no app.
    const HarnessResult word = home.run({QStringLiteral("--list-threads"), QStringLiteral("Codex")});
    EXPECT_EQ(word.lines().filter(QRegularExpression(QStringLiteral("^== "))).size(), 3);
}

TEST(HarnessListThreads, AFailedReadIsReportedAndTheListingGoesOn) {
    HarnessHome home;
    codexFixture(home);
    QFile::remove(home.file(QStringLiteral(".codex/state_1.sqlite"))); // installed, but no threads yet
    const HarnessResult r = home.run({QStringLiteral("--list-threads")});
    EXPECT_EQ(r.status, 0);
    // The error takes the place of the count line and the apps after it are still listed. An app
    // that is not installed gets its heading and nothing more.
    EXPECT_EQ(r.lines(), (QStringList{QStringLiteral("== Kestrel Code (installed: false)"),
                                      QStringLiteral("== Codex (installed: true)"),
                                      QStringLiteral("   error: No Codex threads yet."),
                                      QStringLiteral("== Claude Code (installed: false)")}));
}

TEST(HarnessSendTest, CodexSendsToAListedOrUnlistedThread) {
    HarnessHome home;
    codexFixture(home);
    // c9 is in no table, and the word after the message must not reach the tool.
    const HarnessResult unlisted =
        home.run({QStringLiteral("--send-test"), QStringLiteral("codex"), QStringLiteral("c9"),
                  QStringLiteral("hello there"), QStringLiteral("ignored")});
    EXPECT_EQ(unlisted.status, 0) << unlisted.err.toStdString();
    // Not listed: a record made from the identifier, whose title is the identifier.
    EXPECT_EQ(unlisted.out, QStringLiteral("sending to c9 \noutcome: sent\n"));
    const QList<fixtures::Call> calls = fixtures::recordedCalls(codexTool(home));
    // Stops here if the count is wrong, since calls[0] below would read past the end of an empty
    // list.
    ASSERT_EQ(calls.size(), 1);
    // Codex gets the message as an argument, whereas the Kestrel Code send further down passes it
    // on standard input.
    EXPECT_EQ(calls[0].args,
              (QStringList{QStringLiteral("queue"), QStringLiteral("--thread"), QStringLiteral("c9"),
                           QStringLiteral("--message"), QStringLiteral("hello there")}));

    // No message is given this time, so the built-in one is sent. c1 is archived and can still be
    // sent to.
    const HarnessResult listed =
        home.run({QStringLiteral("--send-test"), QStringLiteral("codex"), QStringLiteral("c1")});
    EXPECT_EQ(listed.out, QStringLiteral("sending to First codex \noutcome: sent\n"));
    // The record grows from run to run in the same home, so the second send is entry 1 of two.
    const QList<fixtures::Call> after = fixtures::recordedCalls(codexTool(home));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[1].args.last(), QStringLiteral("Reply with just the word OK."));
}

TEST(HarnessSendTest, KestrelThreadMustBeListed) {
    HarnessHome home;
    kestrelFixture(home);
    // Unlike Codex, an unknown identifier is not sent to: the run ends with status 1.
    const HarnessResult missing =
        home.run({QStringLiteral("--send-test"), QStringLiteral("kestrel"), QStringLiteral("nope")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, QStringLiteral("no such thread in Kestrel Code: nope\n"));

    const HarnessResult sent = home.run({QStringLiteral("--send-test"), QStringLiteral("kestrel"),
                                         QStringLiteral("k3"), QStringLiteral("fix it")});
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.out, QStringLiteral("sending to title 3 \noutcome: sent\n"));
    const QList<fixtures::Call> calls =
        fixtures::recordedCalls(home.file(QStringLiteral(".kestrel/bin/kestrel")));
    // The number of calls is left open because reading the threads runs the same tool with "thread
    // list"; only the last call has to be the send.
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().args, (QStringList{QStringLiteral("thread"), QStringLiteral("send"),
                                              QStringLiteral("k3"), QStringLiteral("-")}));
    // The "-" stands where the text would be, and the text itself arrives on standard input,
    // without a line break added.
    EXPECT_EQ(calls.last().input, QByteArray("fix it"));

    // A failing read is reported, with status 0.
    QFile::remove(home.file(QStringLiteral(".kestrel/userdata/statev2.sqlite")));
    // The tool can still list k3, but without the projects database the read fails before any
    // lookup. That is told apart from an unknown thread by its status, 0 instead of 1.
    const HarnessResult failed =
        home.run({QStringLiteral("--send-test"), QStringLiteral("kestrel"), QStringLiteral("k3")});
    EXPECT_EQ(failed.status, 0);
    // Only the start is compared, because what follows depends on the temporary home.
    EXPECT_TRUE(failed.out.startsWith(QStringLiteral("send failed: Can't read Kestrel Code's projects at ")))
        << failed.out.toStdString();
}

// Claude Code first reports the channel clients that connected in the wait (none here),
// then looks the thread up among the listed ones.
TEST(HarnessSendTest, ClaudeReportsItsChannelsBeforeTheLookup) {
    HarnessHome home;
    // The live session has a process number, but a session file is no connected channel, so the
    // list of pids stays empty.
    claudeFixture(home);
    const HarnessResult r =
        home.run({QStringLiteral("--send-test"), QStringLiteral("claude"), QStringLiteral("nope")});
    EXPECT_EQ(r.status, 1);
    // The channels line is printed even though the lookup then fails, which fixes the order of the
    // two steps.
    EXPECT_EQ(r.out,
              QStringLiteral("channels connected for pids: []\nno such thread in Claude Code: nope\n"));
}
