/*
 * Checks the arithmetic behind the panel motions: progress and rectangles go in, sizes and frames
 * come out, with no window or clock involved. The easings come first because later expectations
 * build on them. size() is tested for how width and height grow, frame() for where such a size
 * sits in the final rectangle, and step() for frame, radius, feather and content alpha at one
 * moment. between() and glide() cover moves from one rectangle to another. In these rectangles y
 * grows upwards, so QRectF's bottom() is the edge highest on screen and top() the lowest.
 */
#include "session/Motion.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using Motion::Anchor;

namespace {

// Slack for rounding, also in inequalities whose two sides may be equal.
constexpr double eps = 1e-9;

} // namespace

TEST(MotionCurves, EasingsAndClamp) {
    // Input that is not finite gives 0, so positive infinity does not end at 1 like other values
    // above the range.
    EXPECT_EQ(Motion::clamp(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(Motion::clamp(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(Motion::clamp(-0.5), 0);
    EXPECT_EQ(Motion::clamp(1.5), 1);
    // The two halves mirror each other: 0.25 gives 0.03125 and 0.75 gives 0.96875.
    EXPECT_NEAR(Motion::easeInOutQuart(0.25), 8 * std::pow(0.25, 4), eps);
    EXPECT_NEAR(Motion::easeInOutQuart(0.5), 0.5, eps);
    EXPECT_NEAR(Motion::easeInOutQuart(0.75), 1 - std::pow(0.5, 4) / 2, eps);
    EXPECT_NEAR(Motion::easeInOutQuart(2), 1, eps); // clamped first
    EXPECT_NEAR(Motion::easeOutCubic(0.5), 0.875, eps);
    EXPECT_NEAR(Motion::easeOutQuart(0.5), 0.9375, eps);
}

TEST(MotionCurves, ShowStartsAsADotInTheAnchorBand) {
    const QRectF final(100, 200, 300, 160);
    struct Row {
        Anchor anchor;
        double y;
    } rows[] = {
        {Anchor::centre, final.center().y() - 2},
        {Anchor::top, final.bottom() - 24 - 2}, // centred in the 48-point band at the top (max y)
        {Anchor::bottom, final.top() + 24 - 2},
    };
    for (const auto& row : rows) {
        const Motion::Step s = Motion::step(0, final, row.anchor, 16);
        // The centre is (250, 280), so x is 248 and y is 278, 334 or 222 for centre, top and
        // bottom; the 2 taken off is half the dot's side.
        EXPECT_EQ(s.frame, QRectF(final.center().x() - 2, row.y, 4, 4)) << int(row.anchor);
        EXPECT_DOUBLE_EQ(s.radius, 2);
        EXPECT_DOUBLE_EQ(s.feather, Motion::maxFeather);
        EXPECT_DOUBLE_EQ(s.contentAlpha, 0);
    }
}

TEST(MotionCurves, PillSizedPanelReachesHeightAt86AndWidthAtTheEnd) {
    const QSizeF final(240, 38);
    EXPECT_LT(Motion::size(0.85, final).height(), 38);
    EXPECT_DOUBLE_EQ(Motion::size(0.86, final).height(), 38);
    EXPECT_LT(Motion::size(0.95, final).width(), 240);
    EXPECT_EQ(Motion::size(1, final), final);
    // Never narrower than it is high: the shape stays a circle or a capsule.
    for (double p = 0; p <= 1; p += 0.05) {
        const QSizeF s = Motion::size(p, final);
        EXPECT_GE(s.width() + eps, s.height()) << p;
    }
}

TEST(MotionCurves, TallPanelWidensBy78AndGrowsTallFrom30) {
    const QSizeF final(340, 200);
    EXPECT_LT(Motion::size(0.77, final).width(), 340);
    EXPECT_DOUBLE_EQ(Motion::size(0.78, final).width(), 340);
    // Up to 30 % only the first phase: h = 4 + 44 · easeOutCubic(p / 0.86).
    const double first = 4 + 44 * Motion::easeOutCubic(0.3 / 0.86);
    // 0.3 / 0.86 is about 0.349, which eases to about 0.724, so the height is about 35.85.
    EXPECT_NEAR(Motion::size(0.3, final).height(), first, eps);
    EXPECT_GT(Motion::size(0.35, final).height(), 4 + 44 * Motion::easeOutCubic(0.35 / 0.86));
    EXPECT_EQ(Motion::size(1, final), final);
}

TEST(MotionCurves, PanelBetweenBandAndLimitGrowsOnlyToTheBand) {
    const QSizeF final(300, 55);
    // The final height of 55 exceeds the 48-point band, and size() stays 7 points short even at
    // progress 1.
    EXPECT_DOUBLE_EQ(Motion::size(0.99, final).height(), 48);
    EXPECT_DOUBLE_EQ(Motion::size(1, final).height(), 48); // the final frame gives the rest
}

TEST(MotionCurves, BottomAnchorCentresInTheBandThenKeepsTheBottomEdge) {
    const QRectF final(0, 100, 300, 200);
    // At 20 high it fits the band and spans y 114 to 134, centred on 124.
    const QRectF small = Motion::frame(QSizeF(30, 20), final, Anchor::bottom);
    EXPECT_DOUBLE_EQ(small.center().y(), final.top() + 24);
    EXPECT_DOUBLE_EQ(small.center().x(), final.center().x());
    // At 120 high it has outgrown the band, so it spans 100 to 220 here, and 180 to 300 with the
    // top anchor.
    const QRectF tall = Motion::frame(QSizeF(300, 120), final, Anchor::bottom);
    EXPECT_DOUBLE_EQ(tall.top(), final.top());
    const QRectF topTall = Motion::frame(QSizeF(300, 120), final, Anchor::top);
    EXPECT_DOUBLE_EQ(topTall.bottom(), final.bottom());
}

TEST(MotionCurves, StepRadiusFeatherAndContentAlpha) {
    const QRectF final(0, 0, 340, 180);
    // The bound lies just above 1 so that rounding in the repeated additions cannot drop the last
    // step.
    for (double p = 0; p <= 1.0001; p += 0.02) {
        const Motion::Step s = Motion::step(p, final, Anchor::top, 14);
        EXPECT_LE(s.radius, s.frame.width() / 2 + eps);
        EXPECT_LE(s.radius, s.frame.height() / 2 + eps);
        EXPECT_LE(s.radius, 14);
        if (s.frame.width() < 40) {
            EXPECT_EQ(s.contentAlpha, 0) << p;
        }
        if (s.frame.width() >= 90) {
            EXPECT_EQ(s.contentAlpha, 1) << p;
        }
    }
    const Motion::Step end = Motion::step(1, final, Anchor::top, 14);
    EXPECT_EQ(end.frame, final);
    EXPECT_DOUBLE_EQ(end.feather, 0);
    EXPECT_DOUBLE_EQ(end.radius, 14);
    // A panel no wider than its band has no feather at all.
    EXPECT_DOUBLE_EQ(Motion::step(0, QRectF(0, 0, 40, 40), Anchor::centre, 20).feather, 0);
}

TEST(MotionCurves, BetweenStaggersWithMorph) {
    const QRectF a(0, 0, 100, 40), b(100, 200, 300, 400);
    // Horizontal change done at 70 %, vertical change not begun at 10 %.
    const QRectF at70 = Motion::between(a, b, 0.7, true);
    EXPECT_DOUBLE_EQ(at70.left(), 100);
    EXPECT_DOUBLE_EQ(at70.right(), 400);
    EXPECT_LT(at70.bottom(), 600);
    const QRectF at10 = Motion::between(a, b, 0.1, true);
    EXPECT_DOUBLE_EQ(at10.top(), 0);
    EXPECT_DOUBLE_EQ(at10.bottom(), 40);
    EXPECT_GT(at10.left(), 0);
    // Without morph both axes move together.
    const QRectF half = Motion::between(a, b, 0.5, false);
    EXPECT_EQ(half, QRectF(50, 100, 200, 220));
    EXPECT_EQ(Motion::between(a, b, 1, true), b);
    EXPECT_EQ(Motion::between(a, b, -1, false), a);
}

TEST(MotionCurves, GlideEasesOutOnEveryEdge) {
    const QRectF a(0, 0, 100, 100), b(16, 32, 116, 132);
    const QRectF half = Motion::glide(a, b, 0.5);
    // Halfway in time the ease-out quart has covered 0.9375 of the way: 16 becomes 15 and 32
    // becomes 30, for position and size alike.
    EXPECT_DOUBLE_EQ(half.x(), 15);
    EXPECT_DOUBLE_EQ(half.y(), 30);
    EXPECT_DOUBLE_EQ(half.width(), 115);
    EXPECT_DOUBLE_EQ(half.height(), 130);
    EXPECT_EQ(Motion::glide(a, b, 7), b);
    EXPECT_EQ(Motion::glide(a, b, std::nan("")), a);
}
