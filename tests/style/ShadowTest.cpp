#include "style/Shadow.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// A shadow drawn on a transparent canvas of `size` points at `dpr`.
QImage drawn(const QPainterPath& path, const QColor& colour, double blur, QPointF offset, qreal dpr,
             QSize size = QSize(200, 120)) {
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintShadow(p, path, colour, blur, offset);
    return image;
}

// The same shadow drawn with nothing kept beforehand.
QImage drawnFresh(const QPainterPath& path, const QColor& colour, double blur, QPointF offset, qreal dpr) {
    clearShadowCache();
    return drawn(path, colour, blur, offset, dpr);
}

QImage transposed(const QImage& image) {
    return image.transformed(QTransform(0, 1, 1, 0, 0, 0));
}

} // namespace

// The blur's two passes walk rows and columns of images of any shape: blurring the transposed
// picture is the transposed blur, and a spot spreads evenly without losing its weight.
TEST(Shadow, BlurTreatsRowsAndColumnsAlike) {
    const struct {
        QSize size;
        QPoint spot;
        int box;
    } cases[] = {{{31, 9}, {15, 4}, 2}, {{7, 40}, {3, 20}, 3}, {{64, 64}, {10, 50}, 4}, {{5, 5}, {2, 2}, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " box " << c.box);
        QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(QRect(c.spot - QPoint(1, 1), QSize(3, 3)), Qt::black);
        QImage flipped = transposed(image);
        blurAlpha(image, c.box);
        blurAlpha(flipped, c.box);
        // Each pass rounds down, so the order of the passes may move a value by a step or two.
        const QImage back = transposed(flipped);
        ASSERT_EQ(back.size(), image.size());
        int worst = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                worst =
                    std::max(worst, std::abs(back.pixelColor(x, y).alpha() - image.pixelColor(x, y).alpha()));
        EXPECT_LE(worst, 2);
        const QColor centre = image.pixelColor(c.spot);
        EXPECT_GT(centre.alpha(), 0);
        EXPECT_LT(centre.alpha(), 255) << "spread out";
        EXPECT_EQ(image.pixelColor(c.spot - QPoint(1, 0)).alpha(),
                  image.pixelColor(c.spot + QPoint(1, 0)).alpha());
        EXPECT_EQ(image.pixelColor(c.spot - QPoint(0, 1)).alpha(),
                  image.pixelColor(c.spot + QPoint(0, 1)).alpha());
    }
}

// A kept shadow is reused wherever its shape stands, and only for that shape: shapes with the
// same bounds, the pill at its two widths, other colours, blurs and pixel ratios each get
// their own picture, the same one a fresh blur gives.
TEST(Shadow, KeptShadowsAreTheFreshBlurOfTheirOwnShape) {
    const QColor grey(0, 0, 0, 60);
    const struct {
        const char* name;
        QPainterPath path;
        QColor colour;
        double blur;
        qreal dpr;
    } cases[] = {
        {"rounded", rounded(QRectF(20.5, 30.25, 90, 40), 10), grey, 8, 1},
        {"square, same bounds", rounded(QRectF(20.5, 30.25, 90, 40), 0), grey, 8, 1},
        {"capsule", rounded(QRectF(20.5, 30.25, 90, 40), 20), grey, 8, 1},
        {"capsule, wider", rounded(QRectF(20.5, 30.25, 96, 40), 20), grey, 8, 1},
        {"darker", rounded(QRectF(20.5, 30.25, 90, 40), 10), QColor(0, 0, 0, 120), 8, 1},
        {"tinted", rounded(QRectF(20.5, 30.25, 90, 40), 10), QColor(200, 30, 30, 60), 8, 1},
        {"softer", rounded(QRectF(20.5, 30.25, 90, 40), 10), grey, 14, 1},
        {"at 2x", rounded(QRectF(20.5, 30.25, 90, 40), 10), grey, 8, 2},
    };
    std::vector<QImage> fresh;
    for (const auto& c : cases)
        fresh.push_back(drawnFresh(c.path, c.colour, c.blur, QPointF(0, 3), c.dpr));
    clearShadowCache();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(fresh[i].isNull());
        EXPECT_EQ(drawn(c.path, c.colour, c.blur, QPointF(0, 3), c.dpr), fresh[i]);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(fresh[j], fresh[i]) << "same picture as " << cases[j].name;
    }
    EXPECT_EQ(shadowCacheUse().misses, qint64(std::size(cases)));
    EXPECT_EQ(shadowCacheUse().pictures, int(std::size(cases)));

    // Moved by whole pixels, a shape draws its kept picture, moved by as much.
    const auto& first = cases[0];
    const qint64 misses = shadowCacheUse().misses;
    const QImage moved = drawn(first.path.translated(30, 17), first.colour, first.blur, QPointF(0, 3), 1);
    EXPECT_EQ(shadowCacheUse().misses, misses) << "reused";
    EXPECT_EQ(moved.copy(30, 17, 170, 103), fresh[0].copy(0, 0, 170, 103));
}

// The cache stays within its budget however many shapes pass through it, and a shadow too
// large to keep is still drawn.
TEST(Shadow, CacheStaysWithinItsBudget) {
    clearShadowCache();
    for (int i = 0; i < 200; ++i) {
        QImage canvas(10, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&canvas);
        paintShadow(p, rounded(QRectF(0, 0, 300 + i, 200), 8), QColor(0, 0, 0, 50), 10, {});
        ASSERT_LE(shadowCacheUse().bytes, shadowCacheBudget);
    }
    EXPECT_GT(shadowCacheUse().pictures, 5);

    clearShadowCache();
    const QPainterPath huge = rounded(QRectF(0, 0, 2000, 1400), 8);
    QPointF topLeft;
    const QImage image = shadowImage(huge, QColor(0, 0, 0, 50), 10, 1, &topLeft);
    EXPECT_EQ(topLeft, QPointF(-12, -12));
    EXPECT_GT(image.pixelColor(1000, 700).alpha(), 40);
    EXPECT_EQ(shadowCacheUse().pictures, 0);
    EXPECT_TRUE(shadowImage(huge, QColor(0, 0, 0, 0), 10, 1).isNull()) << "nothing to see";
}

// A rounded rectangle's shadow pieced together from a small one's is, pixel for pixel, the
// blur of the whole shape, at every size a panel passes through; and once the small one is
// kept, sizes large beside their corners blur nothing new.
TEST(Shadow, RoundedShadowsArePiecedFromASmallOneToTheSamePixels) {
    const QColor tint(0, 0, 0, 51);
    const struct {
        const char* name;
        QSizeF size;
        double radius;
        double blur;
    } cases[] = {
        {"the comment card", QSizeF(340, 150), 14, 14},
        {"the review panel", QSizeF(360, 795), 14, 14},
        {"just past the smallest pieced size", QSizeF(72, 72), 14, 14},
        {"wide and low (pieced along its width)", QSizeF(300, 30), 14, 14},
        {"narrow and tall", QSizeF(40, 300), 14, 14},
        {"the pill", QSizeF(150, 36), 18, 14},
        {"low, just past the smallest width", QSizeF(76, 20), 10, 14},
        {"a capsule", QSizeF(300, 90), 45, 14},
        {"square corners, a softer blur", QSizeF(200, 120), 0, 8},
        {"a small blur", QSizeF(150, 100), 10, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearShadowCache();
        QPointF wholeAt, piecedAt;
        const QImage whole =
            shadowImage(rounded(QRectF(QPointF(0, 0), c.size), c.radius), tint, c.blur, 1, &wholeAt);
        clearShadowCache();
        const QImage pieced = roundedShadowImage(c.size, c.radius, tint, c.blur, 1, &piecedAt);
        ASSERT_FALSE(whole.isNull());
        EXPECT_EQ(piecedAt, wholeAt);
        EXPECT_EQ(pieced.size(), whole.size());
        EXPECT_EQ(pieced.convertToFormat(QImage::Format_ARGB32_Premultiplied), whole);
    }

    // A card growing a point at a time blurs its small shadow once.
    clearShadowCache();
    for (int w = 80; w <= 340; ++w)
        roundedShadowImage(QSizeF(w, 80 + w / 4), 14, tint, 14, 1);
    EXPECT_EQ(shadowCacheUse().misses, 1);
    // And so does a pill widening as its count grows.
    clearShadowCache();
    for (int w = 100; w <= 220; ++w)
        roundedShadowImage(QSizeF(w, 36), 18, tint, 14, 1);
    EXPECT_EQ(shadowCacheUse().misses, 1);
}
