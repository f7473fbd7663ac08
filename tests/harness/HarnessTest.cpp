// The harness options as a developer runs them: the built executable in a temporary home.
#include "harness/HarnessRun.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Everything under a folder with its size (files) or a slash (folders), for before and
// after comparisons.
QStringList listing(const QString& folder) {
    // Gives one line per entry, with paths relative to the folder: keep/mine.txt holding 12 bytes
    // becomes "keep/" and "keep/mine.txt 12". A change that leaves the size as it was does not
    // show. An empty or missing folder gives an empty list.
    QStringList out;
    // Hidden has to be asked for, or names that begin with a dot would be left out and a stray dot
    // file would go unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        out << QDir(folder).relativeFilePath(info.filePath()) +
                   (info.isDir() ? QStringLiteral("/") : QStringLiteral(" %1").arg(info.size()));
    }
    // QDirIterator promises no order, so two listings of the same folder can be compared only once
    // sorted.
    out.sort();
    return out;
}

// Serves as the sign of a normal start: the dispatch tests look for it where the program should
// start, and for its absence where an option was handled.
const QString migrationLine = QStringLiteral("Snagwise: migration from Pinback:");

} // namespace

// An option with too few arguments, an unknown or differently cased option, and no option
// at all: the program starts normally (its migration runs), with nothing printed first.
TEST(HarnessDispatch, TooFewArgumentsOrUnknownOptionStartsNormally) {
    // The near misses matter as much as the missing arguments. Options are matched by case, a
    // value joined with "=" does not count as an argument, and --ax-probe with one number is still
    // short of the two it takes.
    const QList<QStringList> cases{
        {},
        {QStringLiteral("--bogus")},
        {QStringLiteral("--ICONSET"), QStringLiteral("x")},
        {QStringLiteral("--iconset=x")},
        {QStringLiteral("--ax-probe"), QStringLiteral("10")},
        {QStringLiteral("--iconset")},
        {QStringLiteral("--migration-test")},
        {QStringLiteral("--send-test"), QStringLiteral("codex")},
        {QStringLiteral("--render-ui")},
        {QStringLiteral("--motion-test")},
        {QStringLiteral("--session-test")},
    };
    // The process works inside the home, so home is declared first: members are destroyed in
    // reverse order, and the process is gone before its folder is removed. The pointers also let a
    // Running be moved into the vector, which a QProcess member would not allow.
    struct Running {
        QStringList args;
        std::unique_ptr<HarnessHome> home;
        std::unique_ptr<QProcess> process;
        QByteArray output;
    };
    std::vector<Running> runs;
    // Starts the whole set before waiting for any of them, so the launches overlap and the test
    // takes far less time than one after another. Separate homes keep their migrations from
    // meeting in the same folders.
    for (const QStringList& args : cases) {
        Running r{args, std::make_unique<HarnessHome>(), nullptr, {}};
        r.process = std::make_unique<QProcess>();
        // Puts standard output and standard error into one stream. The check below that nothing
        // comes before the migration line needs both, and HarnessHome::start would keep them
        // apart.
        r.process->setProcessChannelMode(QProcess::MergedChannels);
        r.process->setProcessEnvironment(r.home->environment());
        r.process->setWorkingDirectory(r.home->path());
        r.process->start(QStringLiteral(SNAGWISE_BINARY), args);
        runs.push_back(std::move(r));
    }
    for (Running& r : runs) {
        QElapsedTimer timer;
        timer.start();
        // Ends when the line has arrived, when the process has stopped, or after 90 seconds
        // counted from this run's turn. Short waits of 100 ms let the three conditions be looked
        // at again even if nothing is printed.
        while (!r.output.contains(migrationLine.toUtf8()) && r.process->state() != QProcess::NotRunning &&
               timer.elapsed() < 90000) {
            r.process->waitForReadyRead(100);
            r.output += r.process->readAll();
        }
        // Picks up what arrived between the last read and the end of the loop, so a process that
        // stopped early still shows its full output in the failure message.
        r.output += r.process->readAll();
        // The loop can leave the program running, so it is ended here and waited for before the
        // next run is looked at.
        r.process->kill();
        r.process->waitForFinished();
        const QString text = QString::fromUtf8(r.output);
        SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
        // Stops the whole test on a failure. Programs not yet reached are then ended by the
        // QProcess destructors as runs goes out of scope.
        ASSERT_TRUE(text.contains(migrationLine)) << text.toStdString();
        EXPECT_TRUE(text.startsWith(migrationLine))
            << "printed before the normal start: " << text.toStdString();
    }
}

// Options that ran end with status 0 before the migration; extra arguments are ignored.
TEST(HarnessDispatch, HandledOptionsEndBeforeTheMigration) {
    HarnessHome home;
    const HarnessResult unknownApp =
        home.run({QStringLiteral("--send-test"), QStringLiteral("nosuch"), QStringLiteral("t"),
                  QStringLiteral("x"), QStringLiteral("extra")});
    // An unknown app is no error as far as the status goes, so the printed line is what tells the
    // outcome.
    EXPECT_EQ(unknownApp.status, 0);
    EXPECT_EQ(unknownApp.out, QStringLiteral("unknown app nosuch\n"));
    EXPECT_FALSE(unknownApp.err.contains(migrationLine));

    // The first coordinate is not a number, yet the option counts as handled: what matters for the
    // dispatch is that enough arguments are there, not that they make sense.
    const HarnessResult probe = home.run(
        {QStringLiteral("--ax-probe"), QStringLiteral("abc"), QStringLiteral("20"), QStringLiteral("extra")});
    EXPECT_EQ(probe.status, 0);
    // Without Accessibility and a window list (the stand-in backends) the probe says so.
    EXPECT_EQ(probe.out, QStringLiteral("trusted: false\nno window at point\n"));
    EXPECT_FALSE(probe.err.contains(migrationLine));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral(".snagwise"))));
}

// The path is relative and resolves against the home folder, which HarnessHome sets as the working
// directory. The folder "out" does not exist beforehand, so the option has to create the parents
// as well.
TEST(HarnessIconset, WritesTheTenFilesAndReportsAFailure) {
    HarnessHome home;
    const HarnessResult r = home.run(
        {QStringLiteral("--iconset"), QStringLiteral("out/Snagwise.iconset"), QStringLiteral("extra")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QString());
    // Sorted by name as text, which gives the order of the expected list: 128 comes before 16
    // because "2" sorts before "6", and a plain size before its @2x file because "." sorts before
    // "@".
    QStringList names =
        QDir(home.file(QStringLiteral("out/Snagwise.iconset"))).entryList(QDir::Files, QDir::Name);
    const QStringList expected{QStringLiteral("icon_128x128.png"), QStringLiteral("icon_128x128@2x.png"),
                               QStringLiteral("icon_16x16.png"),   QStringLiteral("icon_16x16@2x.png"),
                               QStringLiteral("icon_256x256.png"), QStringLiteral("icon_256x256@2x.png"),
                               QStringLiteral("icon_32x32.png"),   QStringLiteral("icon_32x32@2x.png"),
                               QStringLiteral("icon_512x512.png"), QStringLiteral("icon_512x512@2x.png")};
    EXPECT_EQ(names, expected);

    // A folder that cannot be made: under a plain file.
    QFile blocker(home.file(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const HarnessResult failed = home.run({QStringLiteral("--iconset"), QStringLiteral("file/icons")});
    // Here too the status stays 0, so a script that calls the option has to read the output to
    // notice a failure.
    EXPECT_EQ(failed.status, 0);
    ASSERT_EQ(failed.lines().size(), 1) << failed.out.toStdString();
    EXPECT_TRUE(failed.out.startsWith(QStringLiteral("iconset failed: "))) << failed.out.toStdString();
}

TEST(HarnessMigrationTest, PassesAndLeavesTheGivenFolderAsItWas) {
    HarnessHome home;
    const QString given = home.file(QStringLiteral("given"));
    QDir().mkpath(given + QStringLiteral("/keep"));
    QFile mine(given + QStringLiteral("/keep/mine.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("do not touch");
    mine.close();
    // Both listings are taken before the run, after the user's file is closed and its 12 bytes are
    // on disk; otherwise the sizes could differ for no fault of the program.
    const QStringList before = listing(given);
    const QStringList configBefore = listing(home.config());

    const HarnessResult r = home.run({QStringLiteral("--migration-test"), given});
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    // lines() drops the empty piece after the final line break, so back() is the last line
    // printed.
    const QStringList lines = r.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back(), QStringLiteral("migration test passed"));
    EXPECT_FALSE(r.out.contains(QStringLiteral("FAIL"))) << r.out.toStdString();
    // Counts the check lines, so one that silently stops running is noticed although the rest
    // pass. Adding or removing a check in the migration test means changing this number.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^  ok   \\S"))).size(), 24)
        << r.out.toStdString();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("old install: folder moved, copied [\"holdKey\", \"lastThreadID\", "
                                      "\"panelPositions\", \"reviewShortcut\", \"startMode\", "
                                      "\"startShortcut\", \"tapInterval\", \"tapKey\"]")))
        << r.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("locked old folder: copied")));
    // The second line is the first check result, which fixes that a line of another kind comes
    // before it.
    EXPECT_EQ(lines[1], QStringLiteral("  ok   folder moved"));

    EXPECT_EQ(listing(given), before);
    EXPECT_EQ(listing(home.config()), configBefore); // no settings domain of the user's written

    // A folder that did not exist is gone again afterwards, and a second run prints the same.
    const QString fresh = home.file(QStringLiteral("a/b"));
    // Names the same folder as fresh, relative to the working directory. Neither "a" nor "a/b"
    // exists yet, so the run has to remove the parent it made as well.
    const HarnessResult again = home.run({QStringLiteral("--migration-test"), QStringLiteral("a/b")});
    EXPECT_EQ(again.status, 0);
    // Equal output for two different folders means that the report holds no path, time or other
    // value that changes from run to run.
    EXPECT_EQ(again.out, r.out);
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("a"))));
}

namespace {
// Parses the whole of standard output, which works because the request line goes to standard
// error. If the text is not JSON, the failure is recorded and an empty object comes back, so
// callers go on and fail on their own comparisons without crashing.
QJsonObject dumpedPayload(const HarnessResult& r) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    return doc.object();
}
} // namespace

TEST(HarnessTelemetryDump, PrintsThePayloadAndTheRequestLineOnly) {
    HarnessHome home;
    const QStringList configBefore = listing(home.config());
    const HarnessResult r = home.run({QStringLiteral("--telemetry-dump")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("}\n")));
    // Builds from this repository name no statistics host: the URL is empty and, though
    // the setting is on and the environment allows it, nothing would be sent.
    EXPECT_TRUE(r.err.contains(QStringLiteral("POST  (would send: false)\n"))) << r.err.toStdString();

    // The keys in sorted order, as posted.
    QStringList keyOrder;
    // Matches keys indented by exactly four spaces, the outermost level of the printed JSON; keys
    // inside events sit deeper and are passed over. The multiline option lets ^ match at the start
    // of each line. The raw text is searched because QJsonObject sorts its keys itself and would
    // hide the printed order.
    const QRegularExpression topKey(QStringLiteral("^    \"([a-z_]+)\":"),
                                    QRegularExpression::MultilineOption);
    for (auto it = topKey.globalMatch(r.out); it.hasNext();)
        keyOrder << it.next().captured(1);
    EXPECT_EQ(keyOrder,
              (QStringList{QStringLiteral("app_version"), QStringLiteral("arch"), QStringLiteral("build"),
                           QStringLiteral("channel"), QStringLiteral("events"), QStringLiteral("install_id"),
                           QStringLiteral("os_version")}));

    const QJsonObject payload = dumpedPayload(r);
    QStringList names;
    for (const QJsonValue& e : payload.value(QStringLiteral("events")).toArray())
        names << e.toObject().value(QStringLiteral("name")).toString();
    // The running version is not 0.4.0, so the update event heads the list.
    EXPECT_EQ(names, (QStringList{QStringLiteral("update_installed"), QStringLiteral("launch"),
                                  QStringLiteral("permissions"), QStringLiteral("session_end"),
                                  QStringLiteral("send"), QStringLiteral("send"), QStringLiteral("send"),
                                  QStringLiteral("heartbeat")}));
    // Read by position, which relies on the order of names checked above: 0 is update_installed, 3
    // is session_end, and 5 and 6 are the second and third send. A new event near the front would
    // shift these indexes.
    const QJsonArray events = payload.value(QStringLiteral("events")).toArray();
    const QJsonObject update = events[0].toObject().value(QStringLiteral("props")).toObject();
    EXPECT_EQ(update.value(QStringLiteral("from_version")).toString(), QStringLiteral("0.4.0"));
    const QJsonObject session = events[3].toObject().value(QStringLiteral("props")).toObject();
    EXPECT_EQ(session.value(QStringLiteral("duration_s")).toInt(), 184);
    const QJsonObject codex = events[5].toObject().value(QStringLiteral("props")).toObject();
    EXPECT_EQ(codex.value(QStringLiteral("error")).toString(), QStringLiteral("tool_not_found"));
    const QJsonObject kestrel = events[6].toObject().value(QStringLiteral("props")).toObject();
    EXPECT_EQ(kestrel.value(QStringLiteral("error")).toString(), QStringLiteral("destination_failed"));

    // Nothing kept: no settings, no dump domain, no queue file.
    EXPECT_EQ(listing(home.config()), configBefore);
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral(".snagwise"))));

    // A fresh identifier every run; the environment switch turns "would send" off.
    home.extra.insert(QStringLiteral("SNAGWISE_NO_TELEMETRY"), QStringLiteral("1"));
    // HarnessHome removes this variable from the inherited environment first and adds extra last,
    // so the value set here reaches the program.
    const HarnessResult off = home.run({QStringLiteral("--telemetry-dump")});
    EXPECT_TRUE(off.err.contains(QStringLiteral("POST  (would send: false)\n"))) << off.err.toStdString();
    EXPECT_NE(dumpedPayload(off).value(QStringLiteral("install_id")),
              payload.value(QStringLiteral("install_id")));
    // The same number of events as in the first run: the switch affects sending, while the payload
    // is still built and printed in full.
    EXPECT_EQ(dumpedPayload(off).value(QStringLiteral("events")).toArray().size(), 8);

    // So does the setting, and the user's settings file is only read.
    home.extra.clear();
    // The snagwise folder already exists, made by the HarnessHome constructor, so opening the file
    // for writing is enough.
    const QString settings = home.config() + QStringLiteral("/snagwise/snagwise.json");
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"shareUsageStats\": false, \"telemetryInstallID\": \"mine\"}");
    file.close();
    // Taken anew, since configBefore dates from before this file was written. The file is closed
    // first so that its final size is listed.
    const QStringList settingsBefore = listing(home.config());
    const HarnessResult setting = home.run({QStringLiteral("--telemetry-dump")});
    EXPECT_TRUE(setting.err.contains(QStringLiteral("POST  (would send: false)\n")))
        << setting.err.toStdString();
    EXPECT_EQ(listing(home.config()), settingsBefore);
}
