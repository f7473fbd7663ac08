/*
 * Exercises a store of feedback comments against real files in a temporary home, with a fake
 * platform supplying the home path and the time. Each test builds comments through the fixture,
 * changes the store, then checks both what it holds in memory and what is left on disk. A batch's
 * folder is named after the clock, so the fixed time set before each test makes paths predictable.
 * The later tests start background writes with Sender::save and call Sender::waitForSaves before
 * looking at the disk, since an earlier look could miss a file that lands afterwards.
 */
#include "core/Model.h"
#include "core/Sender.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class FeedbackStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.fakeEnv.setHome(home.path());
        // The clock stands still unless a test advances it, so a batch begun now gets the folder
        // 2026-12-01-120000.
        fake.fakeClock.setNow(QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::LocalTime));
    }

    // A comment with a raw screenshot file in the batch folder.
    FeedbackComment shotComment(FeedbackStore& store, const QString& text) {
        FeedbackComment c;
        c.text = text;
        // Asking for the URL also makes the batch folder, which the open below needs; the file
        // itself is not created by it.
        c.shotURL = store.newShotURL();
        QFile f(c.shotURL->toLocalFile());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // These three bytes are no real picture. The tests using them only ask whether the file
        // exists.
        f.write("png");
        return c;
    }
    static bool exists(const QUrl& url) { return QFileInfo::exists(url.toLocalFile()); }

    // A comment whose screenshot is still being written: its file is not there yet.
    FeedbackComment writingShot(FeedbackStore& store, const QString& text, const QImage& image) {
        auto c = shotComment(store, text);
        QFile::remove(c.shotURL->toLocalFile());
        // The comment is in the store before the write starts, so a later remove, clear or discard
        // meets a comment the store holds and a file still on its way.
        store.append(c);
        Sender::save(image, *c.shotURL);
        return c;
    }

    TempHome home;
    FakePlatform fake;
    // Declared after fake because it is built from it. Members are destroyed in reverse order, so
    // the scope ends before the fake platform and the temporary home go.
    PlatformScope scope{fake};
};

} // namespace

TEST_F(FeedbackStoreTest, RootIsInTheHomeFolder) {
    EXPECT_EQ(Sender::root(), QUrl::fromLocalFile(home.path() + "/.snagwise"));
}

TEST_F(FeedbackStoreTest, FolderIsMadeOnFirstNeed) {
    FeedbackStore store;
    EXPECT_FALSE(store.folder());
    EXPECT_FALSE(QDir(home.file(".snagwise")).exists());
    const QUrl a = store.newShotURL();
    const QUrl b = store.newShotURL();
    ASSERT_TRUE(store.folder());
    EXPECT_EQ(store.folder()->toLocalFile(), home.file(".snagwise/2026-12-01-120000"));
    EXPECT_TRUE(exists(*store.folder()));
    EXPECT_NE(a, b);
    const QString name = QFileInfo(a.toLocalFile()).fileName();
    EXPECT_TRUE(QRegularExpression("^shot-[0-9A-F]{8}\\.png$").match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(QFileInfo(a.toLocalFile()).path(), store.folder()->toLocalFile());
    EXPECT_FALSE(exists(a)); // nothing is written
    EXPECT_EQ(store.ensureFolder(), *store.folder());
}

TEST_F(FeedbackStoreTest, BatchesBegunInTheSameSecondGetTheirOwnFolders) {
    FeedbackStore first, second, third;
    const QUrl a = first.ensureFolder();
    const QUrl b = second.ensureFolder();
    const QUrl c = third.ensureFolder();
    EXPECT_EQ(QFileInfo(b.toLocalFile()).fileName(), "2026-12-01-120000-2");
    EXPECT_EQ(QFileInfo(c.toLocalFile()).fileName(), "2026-12-01-120000-3");
    // The temporary QFile creates an empty file and closes it at the end of the statement. It
    // gives the first batch content that clearing the second must leave alone.
    QFile(a.toLocalFile() + "/shot-AAAAAAAA.png").open(QIODevice::WriteOnly);
    second.clear(false);
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(QFileInfo::exists(a.toLocalFile() + "/shot-AAAAAAAA.png"));
    EXPECT_FALSE(exists(b));
}

TEST_F(FeedbackStoreTest, FolderThatCannotBeMadeThrows) {
    QFile(home.file(".snagwise")).open(QIODevice::WriteOnly); // a file where the root should be
    FeedbackStore store;
    EXPECT_THROW(store.newShotURL(), SystemError);
    EXPECT_FALSE(store.folder());
}

TEST_F(FeedbackStoreTest, ClearDeletesTheFolderUnlessKeptOrUsed) {
    // A batch's folder goes only if the caller did not ask to keep it and it was not marked used;
    // either flag alone saves it.
    for (const auto& [keep, used, survives] :
         {std::tuple{false, false, false}, std::tuple{true, false, true}, std::tuple{false, true, true}}) {
        FeedbackStore store;
        store.append(shotComment(store, "a"));
        store.setOverallNote("note");
        store.setFolderUsed(used);
        // Copied before the clear, because the store forgets its folder even when the directory
        // survives.
        const QUrl folder = *store.folder();
        store.clear(keep);
        EXPECT_EQ(exists(folder), survives) << keep << used;
        EXPECT_TRUE(store.comments().isEmpty());
        EXPECT_TRUE(store.overallNote().isEmpty());
        EXPECT_FALSE(store.folder());
        EXPECT_FALSE(store.folderUsed());
        // With the clock stopped, a surviving folder would push the next round to a suffixed name
        // such as 2026-12-01-120000-2.
        QDir(folder.toLocalFile()).removeRecursively();
    }
}

TEST_F(FeedbackStoreTest, UpdateAndRemove) {
    FeedbackStore store;
    const auto a = shotComment(store, "a");
    const auto b = shotComment(store, "b");
    store.setComments({a, b});
    int changes = 0;
    // Connected after setComments, so the count starts at zero and covers only the calls below.
    QObject::connect(&store, &FeedbackStore::commentsChanged, [&] { ++changes; });

    store.update(b.id, "  edited ");
    EXPECT_EQ(store.comments()[1].text, "  edited ");
    EXPECT_EQ(changes, 1);
    // Unknown ids are ignored without a signal: changes stays at 1 after both calls.
    store.update(QUuid::createUuid(), "x");
    store.remove(QUuid::createUuid());
    EXPECT_EQ(changes, 1);

    store.remove(a.id);
    ASSERT_EQ(store.comments().size(), 1);
    EXPECT_EQ(store.comments()[0].id, b.id);
    EXPECT_FALSE(exists(*a.shotURL));
    EXPECT_TRUE(exists(*b.shotURL));
    store.remove(b.id);
    EXPECT_TRUE(exists(*store.folder())); // the folder stays
}

TEST_F(FeedbackStoreTest, TakeAllAndRestoreGiveTheBatchBack) {
    FeedbackStore store;
    store.append(shotComment(store, "a"));
    store.setOverallNote("old note");
    store.setFolderUsed(true);
    const auto before = store.comments();
    const QUrl folder = *store.folder();

    // Unlike clear(false), taking the batch leaves its folder on disk, so that restore can hand it
    // back.
    auto cleared = store.takeAll();
    EXPECT_TRUE(store.comments().isEmpty());
    EXPECT_FALSE(store.folder());
    EXPECT_FALSE(store.folderUsed());
    EXPECT_TRUE(exists(folder));
    store.restore(cleared);
    ASSERT_EQ(store.comments().size(), 1);
    EXPECT_EQ(store.comments()[0].id, before[0].id);
    EXPECT_EQ(store.overallNote(), "old note");
    EXPECT_EQ(store.folder(), folder);
    EXPECT_TRUE(store.folderUsed());
}

TEST_F(FeedbackStoreTest, RestoreAfterNewWorkKeepsTheNewFolderAndNote) {
    FeedbackStore store;
    const auto old = shotComment(store, "old");
    store.append(old);
    store.setOverallNote("old note");
    auto cleared = store.takeAll();

    fake.advance(2); // a later second: a new folder
    const auto fresh = shotComment(store, "new");
    store.append(fresh);
    store.setOverallNote("typed since");
    const QUrl newFolder = *store.folder();
    store.restore(cleared);
    // Restored comments go in front of those added since, which keeps the order in which they were
    // made.
    ASSERT_EQ(store.comments().size(), 2);
    EXPECT_EQ(store.comments()[0].id, old.id);
    EXPECT_EQ(store.comments()[1].id, fresh.id);
    EXPECT_EQ(store.overallNote(), "typed since");
    EXPECT_EQ(store.folder(), newFolder);
    EXPECT_NE(*cleared.folder, newFolder);

    // A blank note does not count as typed.
    auto again = store.takeAll();
    // The note taken out was "typed since". Whitespace alone must not block its return.
    store.setOverallNote(" \n ");
    store.restore(again);
    EXPECT_EQ(store.overallNote(), "typed since");
}

TEST_F(FeedbackStoreTest, DiscardDeletesOnlyUnusedBatches) {
    FeedbackStore store;
    store.append(shotComment(store, "a"));
    store.setFolderUsed(true);
    auto used = store.takeAll();
    FeedbackStore::discard(used);
    EXPECT_TRUE(exists(*used.folder));
    EXPECT_TRUE(exists(*used.comments[0].shotURL));

    store.append(shotComment(store, "b"));
    auto unused = store.takeAll();
    FeedbackStore::discard(unused);
    EXPECT_FALSE(exists(*unused.folder));

    // Without a folder reference only the screenshots go.
    FeedbackStore other;
    const auto c = shotComment(other, "c");
    const QUrl folder = *other.folder();
    // The batch lists the comment but names no folder, so its screenshot can be deleted while the
    // directory around it stays.
    FeedbackStore::discard(FeedbackStore::Cleared{{c}, {}, std::nullopt, false});
    EXPECT_FALSE(exists(*c.shotURL));
    EXPECT_TRUE(exists(folder));
}

namespace {
QImage bigPicture() {
    // Noise encodes slowly, so the write is still running when the comment goes.
    QImage image(3000, 2000, QImage::Format_RGB32);
    // A fixed seed gives the same picture on every run.
    quint32 x = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int i = 0; i < image.width(); ++i) {
            x = x * 1664525u + 1013904223u;
            // The top byte is full alpha; the colour comes from the upper 24 bits of x, as the low
            // bits of such a generator repeat soonest. The first step wraps to x = 87628868,
            // giving the pixel 0xff05391c.
            line[i] = 0xff000000u | (x >> 8);
        }
    }
    return image;
}
} // namespace

TEST_F(FeedbackStoreTest, ScreenshotStillBeingWrittenDoesNotComeBack) {
    const QImage image = bigPicture();
    FeedbackStore store;
    const auto a = writingShot(store, "a", image);
    // The comment goes while its write may still be running, so the write itself has to leave
    // nothing behind when it ends.
    store.remove(a.id);
    Sender::waitForSaves();
    EXPECT_TRUE(QDir(store.folder()->toLocalFile()).isEmpty());

    writingShot(store, "b", image);
    const QUrl folder = *store.folder();
    FeedbackStore::discard(store.takeAll());
    Sender::waitForSaves();
    EXPECT_FALSE(exists(folder));

    // A kept batch keeps its screenshot.
    const auto c = writingShot(store, "c", image);
    store.clear(true);
    Sender::waitForSaves();
    EXPECT_TRUE(exists(*c.shotURL));
}

// The write of a cleared batch's screenshot removes the batch folder when it ends; a batch
// begun meanwhile in the same second keeps a folder of its own.
TEST_F(FeedbackStoreTest, WriteOfAClearedBatchLeavesTheNextBatchsFolder) {
    const QImage image = bigPicture();
    FeedbackStore store;
    writingShot(store, "a", image);
    // Taken before the clear, after which the store no longer has a folder to ask for.
    const QUrl cleared = *store.folder();
    store.clear(false);
    // As when the write has not begun its file yet: the clear took the whole folder.
    QDir(cleared.toLocalFile()).removeRecursively();
    // The time is unchanged and the old directory is gone, so a look at the disk alone would find
    // the old name free while the old write can still remove that path.
    const QUrl next = store.ensureFolder();
    Sender::waitForSaves();
    EXPECT_TRUE(exists(next)) << "the cleared batch's write took " << next.toLocalFile().toStdString();
}
