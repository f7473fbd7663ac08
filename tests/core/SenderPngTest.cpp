#include "core/SenderPng.h"
#include "support/TempHome.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <vector>

namespace {

// Noise over a gradient: every byte differs from its neighbours, so a decoder that gets a
// channel, a row or a filter wrong cannot come out equal by chance.
QImage pattern(QSize size, QImage::Format format, bool translucent) {
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(size.width() * 7919 + size.height());
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int noise = int(random.bounded(24));
            const int alpha = translucent ? int(random.bounded(256)) : 255;
            image.setPixel(
                x, y, qRgba((x * 5 + noise) & 255, (y * 3 + noise * 2) & 255, (x + y + noise) & 255, alpha));
        }
    }
    return image.convertToFormat(format);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Both sides as straight 8-bit ARGB, the form a PNG holds.
QImage straight(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char ch : bytes) {
        crc ^= uchar(ch);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putChunk(QByteArray& out, const char* type, const QByteArray& body) {
    const auto put32 = [&](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char(v >> shift));
    };
    put32(quint32(body.size()));
    const QByteArray typed = QByteArray(type, 4) + body;
    out.append(typed);
    put32(crc32(typed));
}

uchar paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uchar(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// A PNG whose rows use the five filter types in turn, as other writers' files do.
QByteArray pngWithEveryFilter(const QImage& source, bool alpha) {
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int bpp = alpha ? 4 : 3;
    const int n = image.width() * bpp;
    QByteArray raw;
    QByteArray zeros(n, 0);
    for (int y = 0; y < image.height(); ++y) {
        const int type = y % 5;
        const auto* row = image.constScanLine(y);
        const auto* up = y ? image.constScanLine(y - 1) : reinterpret_cast<const uchar*>(zeros.constData());
        raw.append(char(type));
        for (int i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = up[i];
            const int c = i >= bpp ? up[i - bpp] : 0;
            const int predictor = type == 0   ? 0
                                  : type == 1 ? a
                                  : type == 2 ? b
                                  : type == 3 ? (a + b) / 2
                                              : paeth(a, b, c);
            raw.append(char(uchar(row[i] - predictor)));
        }
    }
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    for (const int v : {image.width(), image.height()})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char(quint32(v) >> shift));
    header.append(char(8)).append(char(alpha ? 6 : 2)).append(char(0)).append(char(0)).append(char(0));
    putChunk(out, "IHDR", header);
    const QByteArray packed = qCompress(raw).mid(4);       // a zlib stream after Qt's length prefix
    putChunk(out, "IDAT", packed.left(packed.size() / 2)); // split over two chunks
    putChunk(out, "IDAT", packed.mid(packed.size() / 2));
    putChunk(out, "IEND", {});
    return out;
}

} // namespace

TEST(SenderPng, WrittenPicturesDecodeToExactlyTheirPixels) {
    TempHome home;
    struct Case {
        const char* name;
        QSize size;
        QImage::Format format;
        bool translucent;
        bool srgb;
    };
    const Case cases[] = {
        {"raw screenshot", {53, 31}, QImage::Format_RGB32, false, false},
        {"annotated picture", {40, 17}, QImage::Format_RGBA8888_Premultiplied, false, true},
        {"one pixel wide", {1, 9}, QImage::Format_RGB32, false, false},
        {"one pixel", {1, 1}, QImage::Format_RGB32, false, false},
        {"translucent", {23, 11}, QImage::Format_ARGB32, true, false},
        {"translucent premultiplied", {23, 11}, QImage::Format_ARGB32_Premultiplied, true, true},
        {"translucent bytes", {9, 5}, QImage::Format_RGBA8888, true, false},
        {"three bytes", {13, 7}, QImage::Format_RGB888, false, false},
        {"grey, written by Qt", {16, 16}, QImage::Format_Grayscale8, false, false},
        {"sixteen bits, written by Qt", {8, 8}, QImage::Format_RGBA64, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = pattern(c.size, c.format, c.translucent);
        if (c.srgb)
            image.setColorSpace(QColorSpace::SRgb);
        const QString path = home.file(QStringLiteral("picture.png"));
        ASSERT_TRUE(SenderPng::write(image, path, SenderPng::kPictureLevel));

        // What any viewer sees (Qt's reader stands in for them), and what the program reads back.
        const QImage viewed(path, "png");
        ASSERT_FALSE(viewed.isNull());
        const QImage read = SenderPng::decode(fileBytes(path));
        ASSERT_FALSE(read.isNull());
        if (c.format == QImage::Format_RGBA64) {
            EXPECT_EQ(viewed.convertToFormat(QImage::Format_RGBA64), image);
        } else {
            EXPECT_EQ(straight(viewed), straight(image));
            EXPECT_EQ(straight(read), straight(image));
        }
        EXPECT_EQ(read.size(), c.size);
        EXPECT_EQ(SenderPng::size(fileBytes(path)), c.size);
        EXPECT_EQ(viewed.colorSpace().isValid(), c.srgb);
        EXPECT_EQ(read.colorSpace().isValid(), c.srgb);
    }
}

TEST(SenderPng, OpaquePicturesAreStoredWithoutAlphaAndRawShotsReadAsQtReadsThem) {
    TempHome home;
    const QString path = home.file(QStringLiteral("shot.png"));
    const QImage picture = pattern({30, 20}, QImage::Format_RGBA8888_Premultiplied, false);
    ASSERT_TRUE(SenderPng::write(picture, path, SenderPng::kPictureLevel));
    EXPECT_EQ(QImageReader(path).imageFormat(), QImage::Format_RGB32); // colour type RGB: no alpha channel

    // The screenshot's own format comes back, so scaling it gives what it gave before.
    const QImage shot = pattern({30, 20}, QImage::Format_RGB32, false);
    ASSERT_TRUE(SenderPng::write(shot, path, SenderPng::kShotLevel));
    const QImage read = SenderPng::decode(fileBytes(path));
    EXPECT_EQ(read.format(), QImage(path).format());
    EXPECT_EQ(read, shot);
}

TEST(SenderPng, ReadsEveryRowFilterOfOtherWriters) {
    for (const bool alpha : {false, true}) {
        for (const QSize size : {QSize(37, 21), QSize(1, 12), QSize(2, 5)}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(alpha ? "RGBA" : "RGB")
                             .toStdString());
            const QImage image = pattern(size, QImage::Format_ARGB32, alpha);
            const QByteArray bytes = pngWithEveryFilter(image, alpha);
            const QImage qt = QImage::fromData(bytes, "png");
            ASSERT_FALSE(qt.isNull());
            ASSERT_EQ(straight(qt), image); // the fixture itself is a sound PNG
            const QImage read = SenderPng::decode(bytes);
            EXPECT_EQ(read.format(), qt.format());
            EXPECT_EQ(straight(read), image);
        }
    }

    // Qt's writer picks filters row by row, and adds colour and size chunks.
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    const QImage image = pattern({64, 40}, QImage::Format_RGB32, false);
    ASSERT_TRUE(QImageWriter(&buffer, "png").write(image));
    EXPECT_EQ(SenderPng::decode(written), image);
}

// Three-byte rows are widened sixteen pixels at a time inside the image's own buffer, the
// rest one by one: every width around those groups, unfiltered (as this writer stores them)
// and with every filter (as others do), reads back exactly.
TEST(SenderPng, RgbRowsOfEveryWidthReadBackExactly) {
    for (int w = 1; w <= 50; ++w) {
        SCOPED_TRACE(w);
        const QImage image = pattern({w, 6}, QImage::Format_RGB32, false);
        EXPECT_EQ(SenderPng::decode(SenderPng::encode(image, SenderPng::kShotLevel)), image);
        EXPECT_EQ(SenderPng::decode(pngWithEveryFilter(image, false)), image);
    }
}

// A picture handed over to be encoded may be packed within its own pixels: the file is the
// one a copy gives, and a picture that still shares those pixels is left as it was.
TEST(SenderPng, EncodingAPictureHandedOverGivesTheSameFile) {
    struct Case {
        const char* name;
        QSize size;
        QImage::Format format;
        bool translucent;
    };
    const Case cases[] = {
        {"screen picture", {301, 77}, QImage::Format_RGB32, false},
        {"one pixel wide", {1, 9}, QImage::Format_RGB32, false},
        {"one pixel", {1, 1}, QImage::Format_RGB32, false},
        {"opaque with alpha channel", {40, 17}, QImage::Format_ARGB32_Premultiplied, false},
        {"translucent", {23, 11}, QImage::Format_ARGB32_Premultiplied, true},
        {"bytes", {13, 7}, QImage::Format_RGBA8888, false},
        {"three bytes", {13, 7}, QImage::Format_RGB888, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = pattern(c.size, c.format, c.translucent);
        image.setColorSpace(QColorSpace::SRgb);
        image.setDotsPerMeterX(5669);
        image.setDotsPerMeterY(5669);
        const QByteArray expected = SenderPng::encode(image, SenderPng::kPictureLevel);
        const QImage kept = image.copy();

        QImage owned = image.copy();
        EXPECT_EQ(SenderPng::encode(std::move(owned), SenderPng::kPictureLevel), expected);
        EXPECT_TRUE(owned.isNull());

        QImage handed = image; // shares its pixels with `image`
        EXPECT_EQ(SenderPng::encode(std::move(handed), SenderPng::kPictureLevel), expected);
        EXPECT_EQ(image, kept);
    }

    // Rows with padding after them, in memory the picture does not own.
    std::vector<uchar> memory(size_t(64) * 4 * 20);
    QImage padded(memory.data(), 50, 20, 64 * 4, QImage::Format_RGB32);
    const QImage source = pattern({50, 20}, QImage::Format_RGB32, false);
    for (int y = 0; y < 20; ++y)
        std::memcpy(padded.scanLine(y), source.constScanLine(y), 50 * 4);
    const QByteArray expected = SenderPng::encode(source, SenderPng::kPictureLevel);
    EXPECT_EQ(SenderPng::encode(std::move(padded), SenderPng::kPictureLevel), expected);
    EXPECT_EQ(SenderPng::decode(expected), source);

    TempHome home;
    const QString path = home.file(QStringLiteral("handed.png"));
    QImage written = source.copy();
    ASSERT_TRUE(SenderPng::write(std::move(written), path, SenderPng::kPictureLevel));
    EXPECT_EQ(fileBytes(path), expected);
    EXPECT_FALSE(SenderPng::write(QImage(), path, SenderPng::kPictureLevel));
}

// Screenshots read as rows hold their pixels in the PNG's own row layout; drawn on in place
// and handed over, they encode to the file the same pixels give from any other picture.
TEST(SenderPng, ScreenshotsReadAsRowsGiveTheSamePixelsAndFiles) {
    for (const QSize size : {QSize(37, 21), QSize(1, 12), QSize(2, 5), QSize(50, 6)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QImage image = pattern(size, QImage::Format_RGB32, false);
        const QByteArray own = SenderPng::encode(image, SenderPng::kShotLevel);
        for (const QByteArray& bytes : {own, pngWithEveryFilter(image, false)}) {
            QImage rows = SenderPng::decodeRows(bytes);
            ASSERT_EQ(rows.format(), QImage::Format_RGB888);
            EXPECT_EQ(rows.bytesPerLine(), size.width() * 3 + 1);
            EXPECT_EQ(rows.convertToFormat(QImage::Format_RGB32), image);

            QPainter painter(&rows);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::red, 1.5));
            painter.drawLine(QPointF(0, 0), QPointF(size.width(), size.height()));
            painter.end();
            const QImage drawn = rows.convertToFormat(QImage::Format_RGB32);
            const QByteArray expected = SenderPng::encode(drawn, SenderPng::kPictureLevel);
            EXPECT_EQ(rows.convertToFormat(QImage::Format_RGB32), drawn) << "drawn where it is";

            QImage shared = rows; // handed over while something else holds the rows
            EXPECT_EQ(SenderPng::encode(std::move(shared), SenderPng::kPictureLevel), expected);
            EXPECT_EQ(rows.convertToFormat(QImage::Format_RGB32), drawn);
            EXPECT_EQ(SenderPng::encode(std::move(rows), SenderPng::kPictureLevel), expected);
        }
    }
    // Other pictures are read as decode reads them.
    const QByteArray translucent = SenderPng::encode(pattern({9, 5}, QImage::Format_ARGB32, true), 4);
    EXPECT_EQ(SenderPng::decodeRows(translucent), SenderPng::decode(translucent));
    // A row with a filter no PNG has.
    QByteArray raw;
    for (int y = 0; y < 2; ++y)
        raw.append(char(y == 1 ? 9 : 0)).append(QByteArray(6, char(100)));
    QByteArray bad("\x89PNG\r\n\x1a\n", 8);
    putChunk(bad, "IHDR", QByteArray("\0\0\0\2\0\0\0\2\x08\x02\0\0\0", 13));
    putChunk(bad, "IDAT", qCompress(raw).mid(4));
    putChunk(bad, "IEND", {});
    EXPECT_TRUE(SenderPng::decode(bad).isNull());
    EXPECT_TRUE(SenderPng::decodeRows(bad).isNull());
    EXPECT_EQ(SenderPng::bufferUse().mapped, 0) << "nothing is left mapped";
}

// Buffers of 2 MB and more take huge pages, the last one too when the buffer fills at least
// half of it. Rows of 1920 pixels end just short of half of their last 2 MB at 910 rows,
// just past it at 911, nearly at its end at 1080; read and written, kept and reused by the
// next picture, every row comes back exactly.
TEST(SenderPng, PicturesEndingAnywhereInTheirLastHugePageComeBackExactly) {
    const SenderPng::BufferReuse reuse;
    // Every row and column differs from its neighbours, yet it compresses quickly.
    QImage full(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < full.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(full.scanLine(y));
        for (int x = 0; x < full.width(); ++x)
            px[x] = qRgb(x & 255, y & 255, (x * 7 + y * 13) & 255);
    }
    for (const int rows : {1080, 911, 910, 1080}) {
        SCOPED_TRACE(testing::Message() << "1920x" << rows);
        const QImage image = full.copy(0, 0, 1920, rows);
        const QByteArray bytes = SenderPng::encode(image, 1);
        EXPECT_EQ(SenderPng::decode(bytes), image);
        QImage asRows = SenderPng::decodeRows(bytes);
        ASSERT_EQ(asRows.format(), QImage::Format_RGB888);
        EXPECT_EQ(asRows.convertToFormat(QImage::Format_RGB32), image);
        EXPECT_EQ(SenderPng::encode(std::move(asRows), 1), bytes);
        QImage owned = image.copy();
        EXPECT_EQ(SenderPng::encode(std::move(owned), 1), bytes);
    }
}

TEST(SenderPng, DamagedOrForeignBytes) {
    const QImage image = pattern({20, 20}, QImage::Format_RGB32, false);
    const QByteArray good = SenderPng::encode(image, SenderPng::kShotLevel);
    ASSERT_EQ(SenderPng::decode(good), image);

    // A damaged file is read as Qt reads it (what it can make of it), as it always was.
    QByteArray flipped = good;
    flipped[flipped.size() - 20] = char(flipped[flipped.size() - 20] ^ 0x40); // inside the image data
    const QByteArray cut = good.left(good.size() / 2);                        // cut short
    for (const QByteArray& damaged : {flipped, cut}) {
        const QImage qt = QImage::fromData(damaged, "png");
        const QImage read = SenderPng::decode(damaged);
        EXPECT_EQ(read.isNull(), qt.isNull());
        EXPECT_EQ(straight(read), straight(qt));
    }
    EXPECT_TRUE(SenderPng::decode(QByteArray()).isNull());
    EXPECT_TRUE(SenderPng::decode(QByteArray("not a picture")).isNull());
    EXPECT_FALSE(SenderPng::size(QByteArray("not a picture")).isValid());

    // Other formats are Qt's to read.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "jpeg").write(image));
    EXPECT_EQ(SenderPng::decode(jpeg).size(), QSize(20, 20));
    EXPECT_EQ(SenderPng::size(jpeg), QSize(20, 20));

    TempHome home;
    EXPECT_FALSE(SenderPng::write(QImage(), home.file("null.png"), SenderPng::kPictureLevel));
    EXPECT_FALSE(SenderPng::write(image, home.file("missing/x.png"), SenderPng::kPictureLevel));
}

// Buffers are handed on dirty from one picture to the next while a reuse is open: each
// picture still decodes to exactly its own pixels, whatever came before it (larger, smaller,
// with or without alpha), and when the reuse ends nothing stays mapped.
TEST(SenderPng, ReusedBuffersHoldNothingOfTheLastPicture) {
    const struct {
        QSize size;
        QImage::Format format;
        bool translucent;
    } pictures[] = {
        {{300, 200}, QImage::Format_ARGB32, true},   {{120, 90}, QImage::Format_RGB32, false},
        {{300, 200}, QImage::Format_RGB32, false},   {{64, 48}, QImage::Format_ARGB32, true},
        {{301, 199}, QImage::Format_RGBA8888, true}, {{299, 201}, QImage::Format_RGB32, false},
    };
    {
        const SenderPng::BufferReuse reuse;
        std::vector<QImage> decoded; // some stay alive while later ones are read
        for (const auto& p : pictures) {
            SCOPED_TRACE(testing::Message() << p.size.width() << "x" << p.size.height());
            const QImage image = pattern(p.size, p.format, p.translucent);
            const QImage read = SenderPng::decode(SenderPng::encode(image, SenderPng::kPictureLevel));
            ASSERT_FALSE(read.isNull());
            EXPECT_EQ(straight(read), straight(image));
            if (decoded.size() < 2)
                decoded.push_back(read);
        }
        EXPECT_GT(SenderPng::bufferUse().kept, 0) << "freed buffers are kept for the next picture";
        const qint64 fresh = SenderPng::bufferUse().fresh;
        for (const auto& p : pictures)
            SenderPng::decode(SenderPng::encode(pattern(p.size, p.format, p.translucent), 4));
        EXPECT_EQ(SenderPng::bufferUse().fresh, fresh) << "the same pictures again map nothing new";
    }
    EXPECT_EQ(SenderPng::bufferUse().mapped, 0);
}

// A buffer kept from a compressed-bytes bound has only its first part touched. A picture
// decoded next takes the buffer a decoded picture left, whose pages are all there, and not
// the bound, though both would hold it and the bound was kept first: otherwise nearly every
// one of its 4 kB pages is faulted in again.
TEST(SenderPng, ADecodedPictureTakesABufferWhosePagesAreThere) {
    QImage screen(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < screen.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(screen.scanLine(y));
        for (int x = 0; x < screen.width(); ++x)
            px[x] = qRgb(x & 255, y & 255, (x * 7 + y * 13) & 255);
    }
    const QByteArray bytes = SenderPng::encode(screen, SenderPng::kShotLevel);
    const auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    };
    {
        const SenderPng::BufferReuse reuse;
        QImage decoded = SenderPng::decodeRows(bytes); // a buffer written whole
        ASSERT_FALSE(decoded.isNull());
        QImage handed = screen.copy(); // packed where it is: only its bound is mapped
        ASSERT_FALSE(SenderPng::encode(std::move(handed), SenderPng::kPictureLevel).isEmpty());
        decoded = QImage(); // kept after the bound
        const qint64 fresh = SenderPng::bufferUse().fresh;

        const long before = faults();
        QImage again = SenderPng::decodeRows(bytes);
        const long taken = faults() - before;
        EXPECT_EQ(SenderPng::bufferUse().fresh, fresh) << "a kept buffer is reused";
        EXPECT_LT(taken, 200) << "of " << bytes.size() << " bytes' rows, 6 MB in 4 kB pages would be ~1500";
        EXPECT_EQ(again.convertToFormat(QImage::Format_RGB32), screen);
        // The bound is still there for the next encode, and the file comes out the same.
        EXPECT_EQ(SenderPng::encode(std::move(again), SenderPng::kShotLevel), bytes);
        EXPECT_EQ(SenderPng::bufferUse().fresh, fresh);
    }
    EXPECT_EQ(SenderPng::bufferUse().mapped, 0);
}
