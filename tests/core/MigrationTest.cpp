/*
 * Tests the one-time move of a former app's folder and settings to the new names, mostly on real
 * files in a temporary home. A run first settles the folder, by moving it, copying it or leaving
 * it, then copies the settings and records that it is done; a later run must return nothing and
 * touch nothing. The move and copy steps are replaceable functions shared by the whole process, so
 * the fixture puts them back after each test. Waiting for the old app to quit runs on a fake clock
 * and a scripted list of running apps.
 */
#include "core/Migration.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/JsonDefaults.h"
#include "support/HostileFiles.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// ASSERT needs a function returning void and leaves just this helper, so after a failure here the
// calling test still goes on.
void writeFile(const QString& path, const QByteArray& data) {
    ASSERT_TRUE(hostile::writeFile(path, data)) << path.toStdString();
}

using hostile::readFile;

// A real Unix socket file, as the channel hub leaves one behind.
void makeSocket(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    // bind() creates the socket file, and closing the descriptor does not remove it. The path
    // therefore stays behind with nobody listening.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

// Stands in for the move step; the returned text is the error, which the log line about the
// fallback quotes.
QString failingMove(const QString&, const QString&) {
    return QStringLiteral("Operation not permitted");
}
// Its error text becomes part of the outcome: "failed: Permission denied".
QString failingCopy(const QString&, const QString&) {
    return QStringLiteral("Permission denied");
}

struct MigrationTest : ::testing::Test {
    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    platform::FakeDefaults& into = fake.fakeDefaults.fakeStandard();
    Migration::FileOps saved = Migration::fileOps();
    ~MigrationTest() override { Migration::fileOps() = saved; }
    QString oldDir() const { return home.file(".pinback"); }
    QString newDir() const { return home.file(".snagwise"); }
};

} // namespace

TEST_F(MigrationTest, MovesTheFolderAndCopiesAllButTheSkippedKeys) {
    writeFile(oldDir() + "/2026-01-02-030405/prompt.md", "hello");
    const QVariantMap old{{"tapKey", "shift"},
                          {"holdKey", "control"},
                          {"tapInterval", 0.45},
                          {"startShortcut", QByteArray("{\"keyCode\":3}")},
                          {"reviewShortcut", QByteArray()},
                          {"askedAccessibility", true},
                          {"lastThreadID", "abc"}};
    // The key already has a value in the new settings, so the run has to choose between the two.
    into.set("tapKey", QStringLiteral("command"));
    const auto r = Migration::run(home.path(), old, into);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->folder, QStringLiteral("moved"));
    EXPECT_FALSE(QFileInfo::exists(oldDir()));
    EXPECT_EQ(readFile(newDir() + "/2026-01-02-030405/prompt.md"), "hello");
    // Six of the seven former keys arrive, listed in alphabetical order. The one left out,
    // askedAccessibility, must also be missing from the new settings, as checked below.
    EXPECT_EQ(r->settings, (QStringList{"holdKey", "lastThreadID", "reviewShortcut", "startShortcut",
                                        "tapInterval", "tapKey"}));
    EXPECT_EQ(into.stringValue("tapKey"), QStringLiteral("shift"))
        << "a former value replaces the present one";
    // The next line reads through this optional, so the test has to stop here if the key is
    // missing. A setting that is present but empty must not be lost as if it had never been set.
    ASSERT_TRUE(into.dataValue("reviewShortcut"));
    EXPECT_TRUE(into.dataValue("reviewShortcut")->isEmpty()) << "empty shortcut data arrives as empty data";
    EXPECT_FALSE(into.contains("askedAccessibility"));
    EXPECT_EQ(into.boolValue("showMigrationWelcome"), true);
    EXPECT_EQ(into.boolValue("migratedFromPinback"), true);
    EXPECT_EQ(fake.fakeLog.lines().last(),
              "Snagwise: migration from Pinback: folder moved, settings [\"holdKey\", \"lastThreadID\", "
              "\"reviewShortcut\", \"startShortcut\", \"tapInterval\", \"tapKey\"]");

    // Once run, never again: a new former folder is left alone.
    writeFile(oldDir() + "/x", "y");
    // The same former settings are passed again, so the empty result comes from the earlier run
    // and not from a lack of things to migrate.
    EXPECT_FALSE(Migration::run(home.path(), old, into));
    EXPECT_TRUE(QFileInfo::exists(oldDir() + "/x"));
}

// Each row sets up the new folder and the failing steps, then names the outcome. A lone socket
// does not count as content, so the move goes ahead; anything more keeps the new folder as it is.
// A failed move falls back to copying, and if that fails too the outcome carries the copy's error.
TEST_F(MigrationTest, FolderOutcomes) {
    struct Case {
        const char* name;
        bool newHasContent;
        bool newHasSocket;
        bool moveFails;
        bool copyFails;
        QString outcome;
    };
    const Case cases[] = {
        {"new folder with content", true, false, false, false, "kept"},
        {"new folder with only the socket", false, true, false, false, "moved"},
        {"new folder with socket and more", true, true, false, false, "kept"},
        {"move fails", false, false, true, false, "copied"},
        {"move and copy fail", false, false, true, true, "failed: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Home and settings are new for each row, because the traces of a finished run would make
        // the next one return nothing.
        TempHome h;
        platform::FakeDefaults target("t");
        fake.fakeLog.clear();
        // The operations are shared by the whole process, so a failing move or copy from the row
        // before has to be undone first.
        Migration::fileOps() = saved;
        if (c.moveFails)
            Migration::fileOps().move = &failingMove;
        if (c.copyFails)
            Migration::fileOps().copy = &failingCopy;
        writeFile(h.file(".pinback/batch/prompt.md"), "old");
        if (c.newHasContent)
            writeFile(h.file(".snagwise/mine/prompt.md"), "mine");
        if (c.newHasSocket)
            makeSocket(h.file(".snagwise/channel.sock"));
        const auto r = Migration::run(h.path(), std::nullopt, target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->folder, c.outcome);
        EXPECT_TRUE(r->welcome) << "a former folder alone sets the welcome";
        EXPECT_TRUE(r->settings.isEmpty());
        // Kept means that nothing is merged: both folders still hold their own files afterwards.
        if (c.outcome == "kept") {
            EXPECT_EQ(readFile(h.file(".pinback/batch/prompt.md")), "old");
            EXPECT_EQ(readFile(h.file(".snagwise/mine/prompt.md")), "mine");
        }
        if (c.outcome == "moved" || c.outcome == "copied") {
            EXPECT_EQ(readFile(h.file(".snagwise/batch/prompt.md")), "old");
        }
        if (c.outcome == "copied") {
            // Unlike a move, a copy leaves the former folder where it was.
            EXPECT_TRUE(QFileInfo::exists(h.file(".pinback/batch/prompt.md")));
            // Guards the indexing that follows: there must be a line for the fallback and at least
            // one more.
            ASSERT_GE(fake.fakeLog.lines().size(), 2);
            EXPECT_EQ(fake.fakeLog.lines()[0],
                      QStringLiteral("Snagwise: moving %1 failed (Operation not permitted), "
                                     "copying it instead")
                          .arg(h.file(".pinback")));
        }
        if (c.copyFails) {
            EXPECT_EQ(
                fake.fakeLog.lines()[1],
                QStringLiteral("Snagwise: copying %1 failed: Permission denied").arg(h.file(".pinback")));
        }
        // The done flag is set whatever the outcome, even when both the move and the copy failed.
        EXPECT_EQ(target.boolValue("migratedFromPinback"), true);
    }
}

TEST_F(MigrationTest, RealCopyTakesTheWholeTree) {
    // Just the move is replaced, so this goes through the real copy. The image is 100000 bytes,
    // more than 64 KiB, so a copy reading in blocks of that size would need more than one.
    Migration::fileOps().move = &failingMove;
    writeFile(oldDir() + "/a/b/shot.png", QByteArray(100000, 'x'));
    writeFile(oldDir() + "/top.txt", "t");
    const auto r = Migration::run(home.path(), std::nullopt, into);
    EXPECT_EQ(r->folder, QStringLiteral("copied"));
    EXPECT_EQ(readFile(newDir() + "/a/b/shot.png").size(), 100000);
    EXPECT_EQ(readFile(newDir() + "/top.txt"), "t");
}

TEST_F(MigrationTest, SettingsAndWelcomeRules) {
    // Only skipped keys: nothing copied, yet the welcome is set.
    auto r = Migration::run(home.path(), QVariantMap{{"askedAccessibility", true}}, into);
    EXPECT_TRUE(r->settings.isEmpty());
    EXPECT_TRUE(r->welcome);
    EXPECT_FALSE(into.contains("askedAccessibility"));
    // Reads the flag that the run above stored in the standard defaults, and removes it, so the
    // welcome appears once.
    EXPECT_TRUE(Migration::takeWelcome());
    EXPECT_FALSE(Migration::takeWelcome()) << "the flag is removed as it is read";

    // A new user: nothing found, nothing created.
    platform::FakeDefaults fresh("fresh");
    r = Migration::run(home.path(), std::nullopt, fresh);
    EXPECT_FALSE(r->folder);
    EXPECT_FALSE(r->welcome);
    EXPECT_FALSE(fresh.contains("showMigrationWelcome"));
    EXPECT_EQ(fresh.boolValue("migratedFromPinback"), true);
    // Both runs used this home, so neither of them may create the folder when there was none to
    // migrate.
    EXPECT_FALSE(QFileInfo::exists(newDir()));
    EXPECT_EQ(fake.fakeLog.lines().last(), "Snagwise: migration from Pinback: folder none, settings []");
}

// The run without arguments finds the home folder and the former settings through the platform, so
// both are placed in the fakes beforehand. The second call returns nothing because the first left
// its done flag in the standard defaults.
TEST_F(MigrationTest, LaunchRunReadsTheFormerDomainAndSkipsWhenDone) {
    fake.fakeEnv.setHome(home.path());
    fake.fakeDefaults.fakeDomain("com.corvane.pinback")->set("holdKey", QStringLiteral("shift"));
    const auto r = Migration::run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->settings, QStringList{"holdKey"});
    EXPECT_FALSE(Migration::run());
}

namespace {
// Running copies that quit some time after being asked, or never.
class QuittingWorkspace : public platform::FakeWorkspace {
public:
    QuittingWorkspace(platform::FakeClock& clock) : clock_(clock) {}
    QList<platform::RunningApp> runningApps(const QString& id) const override {
        QList<platform::RunningApp> out;
        for (const auto& app : running)
            if (app.bundleID == id && !(quitAt.contains(app.pid) && clock_.elapsed() >= quitAt[app.pid]))
                out << app;
        return out;
    }
    bool terminate(qint64 pid) override {
        // The base class keeps the record of requests that the test reads as "terminated".
        FakeWorkspace::terminate(pid);
        if (delays.contains(pid))
            quitAt[pid] = clock_.elapsed() + delays[pid];
        return true;
    }
    QHash<qint64, double> delays; // pid -> seconds until it quits; absent: ignores the request
    // Clock time at which an asked app disappears: asked at 5.0 with a delay of 1.0, it is listed
    // until just before 6.0.
    QHash<qint64, double> quitAt;

private:
    platform::FakeClock& clock_;
};
} // namespace

// The test never advances the clock itself, so the time that passes is what quitOldApp() spent
// waiting on it. An app that quits after 1 s ends the wait at about 1 s, without force; one that
// never quits is forced after about 3 s. The tolerance of 0.11 leaves room for a wait that checks
// in steps.
TEST_F(MigrationTest, QuitOldAppWaitsUpToThreeSecondsThenForces) {
    QuittingWorkspace ws(fake.fakeClock);
    fake.workspace = &ws;
    // The second app has another identifier and must not be asked to quit.
    ws.running = {{11, "com.corvane.pinback", "Pinback", ""}, {12, "other.app", "Other", ""}};
    ws.delays[11] = 1.0;
    const double t0 = fake.fakeClock.elapsed();
    Migration::quitOldApp();
    EXPECT_NEAR(fake.fakeClock.elapsed() - t0, 1.0, 0.11);
    EXPECT_EQ(ws.terminated, QList<qint64>{11});
    EXPECT_TRUE(ws.forceTerminated.isEmpty());

    // A new workspace starts with empty records, so the forced pid below can come from this second
    // call alone.
    QuittingWorkspace stubborn(fake.fakeClock);
    fake.workspace = &stubborn;
    stubborn.running = {{21, "com.corvane.pinback", "Pinback", ""}};
    const double t1 = fake.fakeClock.elapsed();
    Migration::quitOldApp();
    EXPECT_NEAR(fake.fakeClock.elapsed() - t1, 3.0, 0.11);
    EXPECT_EQ(stubborn.forceTerminated, QList<qint64>{21});
}

TEST_F(MigrationTest, CopyWalksADeepTreeAndTakesOnlyFilesFoldersAndLinks) {
    Migration::fileOps().move = &failingMove;
    // Deeper than a recursive copy with a 64 KiB buffer per level survives (8 MiB of stack).
    QString deep = oldDir();
    // 150 levels with 64 KiB each come to 9830400 bytes, above the 8388608 of an 8 MiB stack.
    for (int i = 0; i < 150; ++i)
        deep += "/d";
    writeFile(deep + "/prompt.md", "deep");
    writeFile(oldDir() + "/readonly/shot.png", "png");
    // Write permission goes after the file is in place. The copy faces the same order: a folder
    // made read-only before its files are written would refuse them to an ordinary user.
    ASSERT_TRUE(QFile::setPermissions(oldDir() + "/readonly", QFile::ReadOwner | QFile::ExeOwner));
    // The link target is relative, so the copied link leads to the copied image and not back into
    // the former folder.
    ASSERT_TRUE(hostile::makeLink("readonly/shot.png", oldDir() + "/latest.png"));
    // Opening a pipe for reading can block until someone writes, so a copy that treated it as a
    // file would hang.
    ASSERT_TRUE(hostile::makeFifo(oldDir() + "/pipe"));
    // A device node reads without end; only root may make one.
    const bool haveDevice =
        ::mknod(QFile::encodeName(oldDir() + "/zero").constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;

    const auto r = Migration::run(home.path(), std::nullopt, into);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->folder, QStringLiteral("copied"));
    // replace() changes "deep" itself, which from here on names the path in the new folder.
    EXPECT_EQ(readFile(deep.replace(oldDir(), newDir()) + "/prompt.md"), "deep");
    EXPECT_EQ(readFile(newDir() + "/readonly/shot.png"), "png");
    EXPECT_EQ(QFileInfo(newDir() + "/readonly").permissions() & QFile::WriteOwner, 0) << "modes are kept";
    EXPECT_TRUE(hostile::isLink(newDir() + "/latest.png"));
    EXPECT_EQ(readFile(newDir() + "/latest.png"), "png");
    EXPECT_FALSE(QFileInfo::exists(newDir() + "/pipe"));
    EXPECT_FALSE(QFileInfo::exists(newDir() + "/zero")) << (haveDevice ? "" : "(no device node made)");
    EXPECT_FALSE(QFileInfo::exists(newDir() + Migration::copyingSuffix));
    // Files can be deleted only from a folder that is writable, so both trees get the permission
    // back before the temporary home is cleared away.
    QFile::setPermissions(oldDir() + "/readonly", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(newDir() + "/readonly", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Copying goes to a folder with a suffix, and the new name appears once the copy is complete.
// Otherwise half a copy would look like a new folder with content and be kept as it is.
TEST_F(MigrationTest, ACopyCutShortByAnEarlierStartIsFinished) {
    Migration::fileOps().move = &failingMove;
    writeFile(oldDir() + "/batch/prompt.md", "the whole prompt");
    writeFile(oldDir() + "/batch/shot.png", QByteArray(200000, 'p'));
    // What a start that ended half-way through the copy left: a part of a file and a
    // finished, read-only folder; no new folder yet.
    const QString staging = newDir() + Migration::copyingSuffix;
    // The leftover has 1000 of the 200000 bytes, so a copy that skipped files already present
    // would leave the image cut short.
    writeFile(staging + "/batch/shot.png", QByteArray(1000, 'p'));
    // The leftover folder lacks write permission, so the run has to get past that before it can
    // add the prompt and finish the image.
    ASSERT_TRUE(QFile::setPermissions(staging + "/batch", QFile::ReadOwner | QFile::ExeOwner));

    const auto r = Migration::run(home.path(), std::nullopt, into);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->folder, QStringLiteral("copied"));
    EXPECT_EQ(readFile(newDir() + "/batch/prompt.md"), "the whole prompt");
    EXPECT_EQ(readFile(newDir() + "/batch/shot.png").size(), 200000);
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(
        fake.fakeLog.lines().contains("Snagwise: finishing the copy an earlier start left in " + staging));
}

TEST_F(MigrationTest, UnwritableSettingsDoNotMakeEveryStartMigrateAgain) {
    // A configuration folder that cannot be made: every settings write fails.
    writeFile(home.file("config"), "a file");
    writeFile(oldDir() + "/batch/prompt.md", "old");
    // Gives a new object for each start; with nothing on disk, the second cannot know what the
    // first held in memory.
    auto unwritable = [&] {
        return platform::JsonDefaults("snagwise", home.file("config/snagwise/snagwise.json"));
    };
    platform::JsonDefaults first = unwritable();
    const auto r = Migration::run(home.path(), QVariantMap{{"tapKey", "shift"}}, first);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->folder, QStringLiteral("moved"));
    EXPECT_FALSE(first.stored());
    // This file in the new folder is the second record of a finished run, for when the settings
    // cannot be saved.
    EXPECT_TRUE(QFileInfo::exists(newDir() + "/" + Migration::doneMarkName));

    // The next start reads no done flag from the settings, yet the migration is done.
    writeFile(oldDir() + "/again/prompt.md", "new");
    platform::JsonDefaults next = unwritable();
    // Without the mark the run would find the new folder filled and the settings unmarked, and
    // would set the welcome again.
    EXPECT_FALSE(Migration::run(home.path(), QVariantMap{{"tapKey", "shift"}}, next));
    EXPECT_NE(next.boolValue("showMigrationWelcome"), true) << "no second welcome";
    EXPECT_TRUE(QFileInfo::exists(oldDir() + "/again/prompt.md"));
}

// Follows numbers from the former settings file through the migration and back from disk. The kind
// has to survive: 0.45 must not become readable as an integer, 3 must stay one, and 1e300 is far
// beyond any integer type.
TEST_F(MigrationTest, FormerNumbersArriveWithTheirKind) {
    // The former settings as the launch reads them: from the former domain's file.
    TempHome config;
    writeFile(config.file("com.corvane.pinback.json"), R"({"tapInterval": 0.45, "huge": 1e300, "count": 3})");
    platform::JsonDefaultsStore store(config.path(), "snagwise");
    const auto former = store.domain("com.corvane.pinback");
    QVariantMap old;
    for (const QString& k : former->keys())
        old.insert(k, former->value(k));
    const auto r = Migration::run(home.path(), old, store.standard());
    ASSERT_TRUE(r);
    // A second store on the same folder reads the written file, so the checks cover what was saved
    // and not what the first store has in memory.
    platform::JsonDefaultsStore reopened(config.path(), "snagwise");
    auto& d = reopened.standard();
    EXPECT_EQ(d.doubleValue("tapInterval"), 0.45);
    EXPECT_FALSE(d.intValue("tapInterval").has_value());
    EXPECT_EQ(d.doubleValue("huge"), 1e300);
    EXPECT_EQ(d.intValue("count"), 3);
}
