#include "core/Sender.h"
#include "core/Model.h"
#include "core/SenderPng.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString kParagraph = QStringLiteral(
    "Each comment has a crop where an orange-red numbered box shows what it is about, and the full screen it "
    "was marked on. Open the images before you change anything. Where a comment names an app, page URL, "
    "element, id or class, use it to find the code.");

class SenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.fakeEnv.setHome(home.path());
        fake.fakeClock.setNow(QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::LocalTime));
    }

    // A comment marked on the 1440 × 900 point display at 2×, with its raw screenshot.
    FeedbackComment withShot(const QString& text, QRectF rect, QRectF display = QRectF(0, 0, 1440, 900)) {
        FeedbackComment c = plain(text, rect);
        c.shotURL = store.newShotURL();
        c.shotBounds = display;
        QImage image(int(display.width() * 2), int(display.height() * 2), QImage::Format_RGB32);
        image.fill(QColor(200, 200, 200));
        Sender::write(image, *c.shotURL);
        return c;
    }
    static FeedbackComment plain(const QString& text, QRectF rect) {
        FeedbackComment c;
        c.text = text;
        c.rect = rect;
        c.createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 5), Qt::LocalTime);
        return c;
    }
    QString folder() const { return store.folder()->toLocalFile(); }
    void expectPicturesAsFromTheScreenshotReadByQt(int scale);
    static QString readAll(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    TempHome home;
    FakePlatform fake;
    PlatformScope scope{fake};
    FeedbackStore store;
};

} // namespace

TEST_F(SenderTest, PromptForOneCommentWithPictures) {
    auto c = withShot("The button is cut off", QRectF(10.5, 20.25, 20.2, 5));
    c.appName = "Firefox";
    c.windowTitle = "Home";
    c.url = "https://example.com/";
    c.element = "button \"Buy\"";
    store.append(c);

    const PreparedPrompt p = Sender::prepare(store);
    const QString f = folder();
    const QString expected = "Design feedback: 1 comment marked on screen with Snagwise.\n" + kParagraph +
                             "\n\n1. The button is cut off\n"
                             "   Crop: " +
                             f +
                             "/1.png\n"
                             "   Full screen: " +
                             f +
                             "/screen-1.png (09:05)\n"
                             "   App: Firefox, window \"Home\"\n"
                             "   Page: https://example.com/\n"
                             "   Under the box: button \"Buy\"\n"
                             "   Box on screen: x 10, y 20, 21\u00d76 pt";
    EXPECT_EQ(p.prompt, expected);
    EXPECT_EQ(readAll(f + "/prompt.md"), expected);
    EXPECT_EQ(p.folder, *store.folder());
    EXPECT_EQ(p.crops, QList<QUrl>{QUrl::fromLocalFile(f + "/1.png")});
    EXPECT_EQ(p.screens, QList<QUrl>{QUrl::fromLocalFile(f + "/screen-1.png")});
    EXPECT_EQ(QImageReader(f + "/screen-1.png").size(), QSize(2400, 1500));
    EXPECT_TRUE(store.folderUsed());
}

TEST_F(SenderTest, PromptLinesForSeveralComments) {
    auto first = withShot("First line\nsecond line", QRectF(1500, 10, 20, 20), QRectF(1440, 0, 1440, 900));
    first.appName = "Files";
    auto second = plain("Top\n\nBottom", QRectF(100.5, 200.5, 10, 10)); // no screenshot
    second.windowTitle = "Only a title";
    store.setComments({first, second});
    store.setOverallNote("  Make it calmer.\nAll of it.  \n");

    const PreparedPrompt p = Sender::prepare(store);
    const QStringList lines = p.prompt.split('\n');
    const QString f = folder();
    const QStringList expected = {
        "Design feedback: 2 comments marked on screen with Snagwise.",
        kParagraph,
        "",
        "1. First line",
        "   second line",
        "   Crop: " + f + "/1.png",
        "   Full screen: " + f + "/screen-1.png (09:05)",
        "   App: Files",
        "   Box on screen: x 60, y 10, 20\u00d720 pt",
        "",
        "2. Top",
        "   ",
        "   Bottom",
        "   (No picture: Screen Recording was off.)",
        "   Box on screen: x 100, y 200, 11\u00d711 pt",
        "",
        "## Overall",
        "Make it calmer.",
        "All of it.",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(p.prompt.endsWith('\n'));
    EXPECT_EQ(p.crops.size(), 1);
    EXPECT_EQ(p.screens.size(), 1);
}

TEST_F(SenderTest, BlankNoteAddsNoSectionAndPreparingTwiceRewrites) {
    store.append(plain("a", QRectF(0, 0, 1, 1)));
    store.setOverallNote(" \n \t");
    const auto once = Sender::prepare(store);
    EXPECT_FALSE(once.prompt.contains("## Overall"));
    QFile::remove(folder() + "/prompt.md");
    const auto twice = Sender::prepare(store);
    EXPECT_EQ(once, twice);
    EXPECT_TRUE(QFileInfo::exists(folder() + "/prompt.md"));
    EXPECT_TRUE(store.folderUsed());
}

TEST_F(SenderTest, FieldsFromOtherProgramsCannotAddLines) {
    auto c = plain("ok", QRectF(0, 0, 1, 1));
    c.appName = "Evil\nApp";
    c.windowTitle = "Title\r\n## Overall";
    c.url = "https://x.test/\u2028a";
    c.element = "button\tname\u0085x";
    store.append(c);
    const QString prompt = Sender::prepare(store).prompt;
    EXPECT_TRUE(prompt.contains("   App: Evil App, window \"Title ## Overall\"\n"));
    EXPECT_TRUE(prompt.contains("   Page: https://x.test/ a\n"));
    EXPECT_TRUE(prompt.contains("   Under the box: button name x\n"));
    EXPECT_EQ(prompt.split('\n').size(), 9);
}

TEST_F(SenderTest, DisplayWithoutSizeGivesNoPictures) {
    auto c = withShot("a", QRectF(10, 10, 20, 20));
    c.shotBounds = QRectF(0, 0, 0, 900);
    store.append(c);
    const auto p = Sender::prepare(store);
    EXPECT_TRUE(p.crops.isEmpty());
    EXPECT_TRUE(p.prompt.contains("(No picture: Screen Recording was off.)"));
    EXPECT_FALSE(QFileInfo::exists(folder() + "/screen-1.png"));
}

TEST_F(SenderTest, StalePictureOfAnEarlierPrepareIsNotClaimed) {
    auto first = withShot("a", QRectF(10, 10, 20, 20));
    auto second = plain("b", QRectF(0, 0, 5, 5));
    store.setComments({first, second});
    Sender::prepare(store);
    store.remove(first.id); // "b" is comment 1 now, and 1.png is still a's picture
    const auto p = Sender::prepare(store);
    EXPECT_TRUE(p.crops.isEmpty());
    EXPECT_TRUE(p.prompt.contains("(No picture: Screen Recording was off.)"));
}

TEST_F(SenderTest, Failures) {
    try {
        Sender::prepare(store);
        ADD_FAILURE();
    } catch (const Sender::Failure& e) {
        EXPECT_EQ(e.message(), "There are no comments yet.");
    }
    EXPECT_FALSE(store.folder());
    EXPECT_FALSE(store.folderUsed());

    store.append(withShot("a", QRectF(10, 10, 20, 20)));
    QDir().mkpath(folder() + "/screen-1.png"); // a folder where the picture goes
    try {
        Sender::prepare(store);
        ADD_FAILURE();
    } catch (const Sender::Failure& e) {
        EXPECT_EQ(e.message(), "Can't write " + folder() + "/screen-1.png.");
    }
    EXPECT_FALSE(QFileInfo::exists(folder() + "/prompt.md"));
    EXPECT_FALSE(store.folderUsed());
}

TEST_F(SenderTest, LoadShotWaitsOutAWriteInProgress) {
    auto c = withShot("a", QRectF(0, 0, 10, 10));
    const QString path = c.shotURL->toLocalFile();
    const QString hidden = path + ".later";
    QFile::rename(path, hidden);
    int attempts = 0;
    fake.fakeClock.onPause = [&](double s) {
        EXPECT_DOUBLE_EQ(s, 0.1);
        ++attempts;
        if (fake.fakeClock.elapsed() + s >= 0.35 - 1e-9 && !QFileInfo::exists(path))
            QFile::rename(hidden, path); // the background write lands 0.35 s in
    };
    const auto shot = Sender::loadShot(c);
    ASSERT_TRUE(shot);
    EXPECT_EQ(attempts, 4); // read on the fifth try
    EXPECT_EQ(shot->bounds, c.shotBounds);

    QFile::remove(path);
    attempts = 0;
    fake.fakeClock.onPause = [&](double) { ++attempts; };
    EXPECT_FALSE(Sender::loadShot(c));
    EXPECT_EQ(attempts, 20);
    c.shotURL.reset();
    EXPECT_FALSE(Sender::loadShot(c));
}

TEST_F(SenderTest, SaveWritesUnderATemporaryNameThenMoves) {
    const QUrl target = store.newShotURL();
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    Sender::save(image, target);
    Sender::waitForSaves();
    EXPECT_EQ(QImageReader(target.toLocalFile()).size(), QSize(64, 48));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1);                // no temporary file left
    Sender::save(image, QUrl::fromLocalFile(home.file("missing/shot-X.png"))); // silent
    Sender::waitForSaves();
}

TEST_F(SenderTest, AScreenshotThatCannotBeSavedLeavesNoFileAndThePromptSaysWhy) {
    // The temporary file leads to /dev/full: every write to it fails as on a full disk.
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const QUrl target = store.newShotURL();
    const QString temp = target.toLocalFile().chopped(4) + ".tmp.png";
    ASSERT_TRUE(QFile::link("/dev/full", temp));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    std::optional<QString> told;
    Sender::save(image, target, [&](const QString& reason) { told = reason; });
    Sender::waitForSaves();
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_FALSE(QFileInfo(temp).exists() || QFileInfo(temp).isSymLink()) << "the temporary file is removed";
    EXPECT_FALSE(QFileInfo::exists(target.toLocalFile()));
    EXPECT_EQ(Sender::saveFailure(target), full);
    EXPECT_TRUE(waitFor([&] { return told.has_value(); })) << "the failure reaches the main thread";
    EXPECT_EQ(told, full);

    // The comment goes out without its picture and says why, without waiting for a write
    // that will never land; the next comment's picture is saved and used as ever.
    FeedbackComment lost = plain("Lost", QRectF(10, 10, 20, 20));
    lost.shotURL = target;
    lost.shotBounds = QRectF(0, 0, 1440, 900);
    store.append(lost);
    const QUrl next = store.newShotURL();
    Sender::save(image, next);
    Sender::waitForSaves();
    EXPECT_FALSE(Sender::saveFailure(next));
    FeedbackComment kept = plain("Kept", QRectF(10, 10, 20, 20));
    kept.shotURL = next;
    kept.shotBounds = QRectF(0, 0, 32, 24);
    store.append(kept);
    int pauses = 0;
    fake.fakeClock.onPause = [&](double) { ++pauses; };
    const PreparedPrompt prepared = Sender::prepare(store);
    EXPECT_EQ(pauses, 0);
    const QStringList lines = prepared.prompt.split('\n');
    EXPECT_EQ(lines.mid(3, 2),
              (QStringList{"1. Lost", "   (No picture: it could not be saved: " + full + ".)"}));
    EXPECT_TRUE(lines.contains("   Crop: " + folder() + "/2.png"));
    EXPECT_EQ(prepared.crops, (QList<QUrl>{QUrl::fromLocalFile(folder() + "/2.png")}));

    // A failure the comment itself carries gives the same line.
    FeedbackComment told2 = plain("Told", QRectF(0, 0, 5, 5));
    told2.shotURL = QUrl::fromLocalFile(folder() + "/shot-GONE.png");
    told2.shotError = QStringLiteral("Disk quota exceeded");
    store.setComments({told2});
    EXPECT_TRUE(Sender::prepare(store).prompt.contains(
        "\n   (No picture: it could not be saved: Disk quota exceeded.)\n"));
}

TEST_F(SenderTest, FeedbackFilesAreTheOwnersOnlyUnderAnOpenUmask) {
    // Full-screen pictures, window titles and comments: nobody else on the machine may read
    // them, whatever umask the desktop session runs with.
    struct Umask {
        mode_t saved = ::umask(022);
        ~Umask() { ::umask(saved); }
    } open;
    const auto mode = [](const QString& path) {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    const QString root = Sender::root().toLocalFile();
    // An existing root made open by an older version (or moved in by the migration) is
    // tightened at start; a missing one is made owner-only.
    ASSERT_TRUE(QDir().mkpath(root));
    ::chmod(QFile::encodeName(root).constData(), 0755);
    Sender::secureRoot();
    EXPECT_EQ(mode(root), 0700u);
    ASSERT_TRUE(QDir(root).removeRecursively());
    Sender::secureRoot();
    EXPECT_EQ(mode(root), 0700u);
    ASSERT_TRUE(QDir(root).removeRecursively());

    store.append(withShot("a", QRectF(10, 10, 20, 20))); // makes the root and the batch folder
    const QUrl raw = store.newShotURL();
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::blue);
    Sender::save(image, raw);
    Sender::waitForSaves();
    // A picture left open by an earlier run is closed when it is written again.
    QFile::copy(store.comments()[0].shotURL->toLocalFile(), folder() + "/1.png");
    ::chmod(QFile::encodeName(folder() + "/1.png").constData(), 0644);
    Sender::prepare(store);
    EXPECT_EQ(mode(root), 0700u);
    EXPECT_EQ(mode(folder()), 0700u);
    for (const QString& file : {store.comments()[0].shotURL->toLocalFile(), raw.toLocalFile(),
                                folder() + "/1.png", folder() + "/screen-1.png", folder() + "/prompt.md"})
        EXPECT_EQ(mode(file), 0600u) << file.toStdString();
}

// The pictures of a prepare on a display left of the origin's one at `scale` pixels a
// point, against every step made from the image Qt reads: noise shows a pixel out of place.
void SenderTest::expectPicturesAsFromTheScreenshotReadByQt(int scale) {
    const QRectF display(1440, 0, 1440, 900);
    QImage image(1440 * scale, 900 * scale, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x / 3) & 255, (y / 2) & 255, (x * 31 + y * 17) & 255);
    }
    QList<FeedbackComment> comments;
    for (const QRectF& rect :
         {QRectF(1700.5, 200.25, 120, 40), QRectF(2850, 880, 30, 20)}) { // middle; corner
        auto c = plain("a", rect);
        c.shotURL = store.newShotURL();
        c.shotBounds = display;
        Sender::save(image, *c.shotURL);
        comments.append(c);
    }
    Sender::waitForSaves();
    store.setComments(comments);
    Sender::prepare(store);

    for (int i = 0; i < comments.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const FeedbackComment& c = comments[i];
        const QImage read(c.shotURL->toLocalFile());
        ASSERT_EQ(read, image);
        // The pictures as they were made before: every step from the image Qt read.
        const Shot shot{read, c.shotBounds};
        const auto screen = Sender::annotate(shot.image, scale, {{i + 1, c.rect.translated(-1440, 0)}}, 2400);
        const auto cut = shot.crop(c.rect, 64);
        ASSERT_TRUE(screen && cut);
        const auto crop = Sender::annotate(cut->image, scale, {{i + 1, cut->box}}, 1600);
        ASSERT_TRUE(crop);
        const auto argb = [](const QImage& im) { return im.convertToFormat(QImage::Format_ARGB32); };
        EXPECT_EQ(argb(QImage(folder() + QStringLiteral("/screen-%1.png").arg(i + 1))), argb(*screen));
        EXPECT_EQ(argb(QImage(folder() + QStringLiteral("/%1.png").arg(i + 1))), argb(*crop));
    }
}

TEST_F(SenderTest, PicturesAreDrawnAsFromTheScreenshotReadByQt) {
    expectPicturesAsFromTheScreenshotReadByQt(2); // scaled down to 2400 pixels
}

// At 1x the full screen is drawn on the screenshot as it is read, in place.
TEST_F(SenderTest, UnscaledPicturesAreDrawnAsFromTheScreenshotReadByQt) {
    expectPicturesAsFromTheScreenshotReadByQt(1);
}

TEST(Annotate, SizesAtTheirLimits) {
    struct Case {
        QSize pixels;
        int maxPixels;
        QSize out;
    };
    for (const auto& c : {Case{{2880, 1800}, 2400, {2400, 1500}}, Case{{2880, 1800}, 240, {240, 150}},
                          Case{{5120, 2880}, 1600, {1600, 900}}, Case{{800, 600}, 2400, {800, 600}},
                          Case{{1001, 3}, 100, {100, 0}}}) {
        QImage image(c.pixels, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const auto out = Sender::annotate(image, 2, {{1, QRectF(10, 10, 50, 50)}}, c.maxPixels);
        if (c.out.height() == 0) {
            EXPECT_FALSE(out);
            continue;
        }
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), c.out) << c.pixels.width() << " at " << c.maxPixels;
    }
}

TEST(Annotate, BoxAndBadgeInTheAccentColour) {
    const QColor accent(240, 83, 45);
    QImage image(2880, 1800, QImage::Format_RGB32);
    image.fill(QColor(200, 200, 200));
    // 2400 px wide: 1.6667 output pixels per point, unit 1 point, a 2.5 point line.
    const auto out = Sender::annotate(image, 2, {{1, QRectF(100, 100, 200, 100)}}, 2400);
    ASSERT_TRUE(out);
    const double p = 2400.0 / 1440;
    auto at = [&](double x, double y) { return out->pixelColor(int(x * p), int(y * p)).toRgb(); };
    EXPECT_EQ(at(98, 150), accent);                 // left edge of the box, grown by 2 points
    EXPECT_EQ(at(302, 150), accent);                // right edge
    EXPECT_EQ(at(200, 150), QColor(200, 200, 200)); // inside untouched
    EXPECT_EQ(at(91, 100), accent);                 // the badge, left of its number
    EXPECT_EQ(at(100, 87), QColor(Qt::white));      // the badge's white ring

    // Thin lines stay visible when the picture is small: 240 px gives a 21 point line.
    const auto small = Sender::annotate(image, 2, {{0, QRectF(600, 400, 200, 100)}}, 240);
    ASSERT_TRUE(small);
    const double q = 240.0 / 1440;
    EXPECT_EQ(small->pixelColor(int(583.2 * q), int(450 * q)).toRgb(), accent); // grown by 2 × 8.4
    EXPECT_EQ(small->pixelColor(int(700 * q), int(450 * q)).toRgb(), QColor(200, 200, 200));
}

TEST(Annotate, BadgeIsHeldInsideThePicture) {
    QImage image(2880, 1800, QImage::Format_RGB32);
    image.fill(QColor(200, 200, 200));
    const auto out =
        Sender::annotate(image, 2, {{1, QRectF(0, 0, 100, 100)}, {2, QRectF(1430, 890, 10, 10)}}, 2400);
    ASSERT_TRUE(out);
    // Unit 1 point: centres held at (13, 13) and (1440 − 13, 900 − 13) points, so the white
    // ring shows whole on the outer sides.
    const double p = 2400.0 / 1440;
    auto at = [&](double x, double y) { return out->pixelColor(int(x * p), int(y * p)).toRgb(); };
    EXPECT_EQ(at(13, 0.2), QColor(Qt::white));
    EXPECT_EQ(at(0.2, 13), QColor(Qt::white));
    EXPECT_EQ(at(1427, 899.6), QColor(Qt::white));
    EXPECT_EQ(at(1439.6, 887), QColor(Qt::white));
}

// Annotating draws on the picture itself when it is handed over and needs no scaling; a
// picture the caller still holds, or a crop that reads a screenshot's pixels, is left as
// it was, and every way gives the same drawing.
TEST(Annotate, DrawsInPlaceOnlyOnAPictureHandedOver) {
    QImage image(1440, 900, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    const QImage original = image.copy();
    const QList<Sender::Box> boxes{{3, QRectF(100, 100, 200, 100)}};

    const auto drawn = Sender::annotate(image, 1, boxes, 2400);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(image, original) << "the caller's picture is untouched";
    EXPECT_NE(*drawn, original);

    QImage handed = original.copy();
    const uchar* pixels = handed.constBits();
    const auto inPlace = Sender::annotate(std::move(handed), 1, boxes, 2400);
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(inPlace->constBits(), pixels) << "drawn where it was";
    EXPECT_EQ(*inPlace, *drawn);

    // Scaled down, and from a crop that reads the screenshot's own pixels.
    const Shot shot{original, QRectF(0, 0, 1440, 900)};
    const auto cut = shot.cropView(QRectF(100, 100, 200, 100), 64);
    ASSERT_TRUE(cut);
    const auto small = Sender::annotate(cut->image, 1, {{3, cut->box}}, 160);
    const auto whole = Sender::annotate(cut->image, 1, {{3, cut->box}}, 1600);
    ASSERT_TRUE(small && whole);
    EXPECT_EQ(small->size(), QSize(160, 111));
    EXPECT_EQ(shot.image, image) << "the screenshot under the crop is untouched";
    EXPECT_EQ(*whole, drawn->copy(36, 36, 328, 228));

    // A translucent picture stays translucent, premultiplied.
    QImage clear(40, 30, QImage::Format_ARGB32);
    clear.fill(qRgba(10, 20, 30, 128));
    const auto overClear = Sender::annotate(clear, 1, {{0, QRectF(5, 5, 10, 10)}}, 2400);
    ASSERT_TRUE(overClear);
    EXPECT_EQ(overClear->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(overClear->pixelColor(35, 25).rgba(), qRgba(10, 20, 30, 128));
}

TEST(Thumbnail, HalfItsPixelsInPoints) {
    QImage image(2880, 1800, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const Shot shot{image, QRectF(0, 0, 1440, 900)};
    // The box grown by 24 points is 160 × 90 points, 320 × 180 pixels, drawn at 240 × 135.
    const auto thumb = Sender::thumbnail(QRectF(100, 100, 112, 42), shot);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->image.size(), QSize(240, 135));
    EXPECT_EQ(thumb->pointSize, QSize(120, 67));
    EXPECT_FALSE(Sender::thumbnail(QRectF(5000, 5000, 10, 10), shot));
}

// A prepare keeps its picture buffers from one comment to the next: on one worker, four
// comments map no more buffers afresh than one comment does, and once the prepare is over
// every buffer has gone back to the system.
TEST_F(SenderTest, APrepareReusesItsPictureBuffersAndGivesThemAllBack) {
    Sender::setPictureWorkers(1);
    struct Reset {
        ~Reset() { Sender::setPictureWorkers(0); }
    } reset;
    const auto freshFor = [&](int count) {
        QList<FeedbackComment> comments;
        for (int i = 0; i < count; ++i)
            comments.append(withShot("c", QRectF(100 + 40 * i, 100, 200, 80)));
        store.setComments(comments);
        const qint64 before = SenderPng::bufferUse().fresh;
        Sender::prepare(store);
        EXPECT_EQ(SenderPng::bufferUse().mapped, 0) << "given back when the prepare ends";
        return SenderPng::bufferUse().fresh - before;
    };
    const qint64 one = freshFor(1);
    EXPECT_GT(one, 0);
    EXPECT_EQ(freshFor(4), one);
}
