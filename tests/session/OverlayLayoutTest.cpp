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

TEST(OverlayLayout, HoldBadgeBesideThePointer) {
    const TextRun run = holdRun("Alt");
    EXPECT_EQ(run.text, "Alt  select");
    EXPECT_EQ(holdBadgeRect(QSizeF(50, 13), {200, 100}), QRectF(216, 118, 64, 19));
}
