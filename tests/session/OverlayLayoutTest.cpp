#include "session/Overlay.h"

#include <gtest/gtest.h>

using namespace OverlayLayout;

namespace {

QString repeat(int n) {
    return QString(n, QLatin1Char('x'));
}

AXLevel level(QString role, std::optional<QString> name = {}, std::optional<QString> selector = {}) {
    AXLevel l;
    l.frame = QRectF(10, 10, 100, 30);
    l.role = std::move(role);
    l.name = std::move(name);
    l.selector = std::move(selector);
    return l;
}

} // namespace

TEST(OverlayLayout, NameAndSelectorCuts) {
    EXPECT_EQ(cut(repeat(48), nameLimit), repeat(48));
    EXPECT_EQ(cut(repeat(49), nameLimit), repeat(48) + "…");
    EXPECT_EQ(cut(repeat(40), selectorLimit), repeat(40));
    EXPECT_EQ(cut(repeat(41), selectorLimit), repeat(40) + "…");
    // A character is what the reader sees: an emoji with a modifier counts once.
    const QString wave = QStringLiteral("👋🏽");
    QString waves;
    for (int i = 0; i < 41; ++i)
        waves += wave;
    QString forty;
    for (int i = 0; i < 40; ++i)
        forty += wave;
    EXPECT_EQ(cut(waves, 40), forty + "…");
}

TEST(OverlayLayout, ChipTextParts) {
    const auto full = chipRuns(level("AXButton", repeat(49), ".primary"), 1, 5);
    ASSERT_EQ(full.size(), 4);
    EXPECT_EQ(full[0].text, "AXButton");
    EXPECT_EQ(full[1].text, "  “" + repeat(48) + "…”");
    EXPECT_EQ(full[2].text, "  .primary");
    EXPECT_EQ(full[3].text, "   scroll to widen · 2/5");
    EXPECT_TRUE(full[2].font.fixedPitch() || QFontInfo(full[2].font).fixedPitch());

    const auto single = chipRuns(level("AXGroup"), 0, 1);
    ASSERT_EQ(single.size(), 1); // no name, no selector, one level: no hint
    const auto two = chipRuns(level("AXGroup"), 0, 2);
    EXPECT_EQ(two.last().text, "   scroll to widen · 1/2");
}

TEST(OverlayLayout, ChipPlacement) {
    const QSizeF view(1440, 900);
    const QSizeF text(200, 14); // chip 218 × 23
    struct Row {
        const char* what;
        QRectF rect;
        QPointF origin;
    } rows[] = {
        {"above, 7 points over the element", {300, 300, 100, 40}, {297, 300 - 14 - 16}},
        {"at the very top: below", {300, 2, 100, 40}, {297, 50}},
        {"whole screen: inside near its top", {0, 0, 1440, 900}, {4, 6}},
        {"at the left edge: 4 points in", {1, 300, 100, 40}, {4, 270}},
        {"at the right edge: 4 points in", {1400, 300, 40, 40}, {1440 - 218 - 4, 270}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(chipRect(text, row.rect, view), QRectF(row.origin, QSizeF(218, 23))) << row.what;
    // A chip wider than the view less 8 points is pushed left past the left margin.
    const QRectF wide = chipRect(QSizeF(1430, 14), QRectF(300, 300, 100, 40), view);
    EXPECT_DOUBLE_EQ(wide.left(), 1440 - 1448 - 4);
}

TEST(OverlayLayout, BadgeStaysOnScreen) {
    const QSizeF view(1440, 900);
    EXPECT_EQ(badgeCentre({100, 100}, view), QPointF(98, 98));
    EXPECT_EQ(badgeCentre({0, 0}, view), QPointF(13, 13)); // the whole badge (radius 13) shows
    EXPECT_EQ(badgeCentre({1440, 900}, view), QPointF(1427, 887));
    EXPECT_EQ(badgeCentre({-500, 400}, view), QPointF(13, 398));
}

TEST(OverlayLayout, BadgeAndChipBelongToTheDisplayHoldingThePoint) {
    // Two displays side by side, the second one higher.
    const QList<QRectF> displays{QRectF(0, 0, 1440, 900), QRectF(1440, -100, 1280, 800)};
    struct Row {
        const char* what;
        QPointF point;
        int owner;
    } rows[] = {
        {"inside the first", {100, 100}, 0},
        {"inside the second", {1500, -50}, 1},
        {"on the seam: the second begins there", {1440, 300}, 1},
        {"one point left of the seam", {1439, 300}, 0},
        {"under the second, beside the first: the nearer", {1500, 750}, 1},
        {"off every display on the left", {-300, 400}, 0},
        {"below both, nearer the first", {1000, 1200}, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(owner(row.point, displays), row.owner) << row.what;
    EXPECT_EQ(owner({10, 10}, {}), -1);
}

TEST(OverlayLayout, SolidRegionLeavesOutFaintPixels) {
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 5; y < 15; ++y)
        for (int x = 10; x < 30; ++x)
            image.setPixel(x, y, qRgba(200, 80, 40, 255));
    image.setPixel(2, 20, qRgba(10, 10, 10, 40)); // a faint shadow pixel
    image.setPixel(3, 20, qRgba(120, 60, 30, 180));
    const QRegion region = solidRegion(image, image.rect());
    EXPECT_EQ(region, QRegion(10, 5, 20, 10) + QRegion(3, 20, 1, 1));
    // Only the given area is looked at.
    EXPECT_EQ(solidRegion(image, QRect(0, 0, 20, 30)), QRegion(10, 5, 10, 10) + QRegion(3, 20, 1, 1));
    EXPECT_TRUE(solidRegion(image, QRect(0, 0, 5, 5)).isEmpty());
}

// The scan that steps over clear and solid stretches several pixels at a time finds the
// pixels a look at each one finds: runs that start and end on and off its steps, at the
// edge of the area looked at, alpha on either side of the threshold, other thresholds.
TEST(OverlayLayout, SolidPixelsAgreeWithALookAtEachPixel) {
    QImage image(83, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int alphas[] = {0, 127, 128, 255, 40, 200, 1};
    quint32 seed = 7;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1103515245 + 12345;
            // Rows of long stretches, rows of short ones and rows of single pixels.
            const int stretch = y % 4 == 0 ? 9 : (y % 4 == 1 ? 3 : (y % 4 == 2 ? 1 : 23));
            const int a = alphas[((x / stretch) * 5 + (seed >> 16) % 2 + y) % 7];
            image.setPixel(x, y, qRgba(a / 2, a / 3, a / 4, a));
        }
    for (int x = 0; x < image.width(); ++x) // one row all solid, one all clear
        image.setPixel(x, 5, qRgba(200, 10, 10, 255));
    for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, 6, 0);
    // A lone pixel of the other kind deep in a long clear or solid stretch.
    for (int x = 0; x < image.width(); ++x) {
        image.setPixel(x, 8, x == 45 ? qRgba(100, 0, 0, 128) : 0);
        image.setPixel(x, 9, x == 58 ? qRgba(0, 0, 0, 127) : qRgba(0, 90, 0, 255));
    }
    struct Case {
        QRect area;
        int minimumAlpha;
    };
    const Case cases[] = {
        {image.rect(), 128},           {QRect(3, 2, 41, 19), 128}, {QRect(1, 0, 6, 24), 128},
        {QRect(0, 4, 53, 4), 128},     {image.rect(), 1},          {image.rect(), 200},
        {QRect(-5, -5, 100, 100), 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4 at alpha %5")
                         .arg(c.area.x())
                         .arg(c.area.y())
                         .arg(c.area.width())
                         .arg(c.area.height())
                         .arg(c.minimumAlpha)
                         .toStdString());
        QRegion expected;
        const QRect area = c.area & image.rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qAlpha(image.pixel(x, y)) >= c.minimumAlpha)
                    expected += QRect(x, y, 1, 1);
        EXPECT_EQ(solidPixels(image, c.area, c.minimumAlpha), expected);
    }
}

TEST(OverlayLayout, HoldBadgeBesideThePointer) {
    const TextRun run = holdRun("Alt");
    EXPECT_EQ(run.text, "Alt  select");
    EXPECT_EQ(holdBadgeRect(QSizeF(50, 13), {200, 100}), QRectF(216, 118, 64, 19));
}
