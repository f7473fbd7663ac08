#include "onboarding/StagePainter.h"
#include "platform/fake/FakePlatform.h"
#include "style/Theme.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace {

using namespace stage;

const Keys kKeys{QStringLiteral("Alt"), QStringLiteral("Super")};

class StagePainterTest : public ::testing::Test {
protected:
    FakePlatform fake;
    PlatformScope scope{fake};
};

TEST_F(StagePainterTest, ThePillComesDownCentredAndWidensForItsCount) {
    const Layout coming = layout(frameAt(1.0), kKeys);
    EXPECT_DOUBLE_EQ(coming.pill.top(), 14);
    EXPECT_DOUBLE_EQ(coming.pillScale, 0.92);

    const Layout in = layout(frameAt(1.5), kKeys);
    EXPECT_DOUBLE_EQ(in.pill.top(), 28);
    EXPECT_DOUBLE_EQ(in.pill.height(), 26);
    EXPECT_DOUBLE_EQ(in.pill.center().x(), width / 2);
    EXPECT_DOUBLE_EQ(in.pillScale, 1);
    EXPECT_LT(in.pill.width(), width) << "the pill keeps its natural size and fits";

    const Layout counted = layout(frameAt(2.0), kKeys);
    EXPECT_GT(counted.pill.width(), in.pill.width() + 6) << "the badge is inserted at 2.0";
    EXPECT_DOUBLE_EQ(counted.pill.center().x(), width / 2);

    // A longer hold-key name widens the hint, and the pill stays centred.
    const Layout longer = layout(frameAt(1.5), Keys{QStringLiteral("Super"), std::nullopt});
    EXPECT_GT(longer.pill.width(), in.pill.width());
    EXPECT_DOUBLE_EQ(longer.pill.center().x(), width / 2);
}

TEST_F(StagePainterTest, KeyCapsRiseSideBySideOnlyWithATapKey) {
    const Layout up = layout(frameAt(0.25), kKeys);
    EXPECT_DOUBLE_EQ(up.firstCap.bottom(), 214);
    EXPECT_DOUBLE_EQ(up.firstCap.height(), 40);
    EXPECT_GE(up.firstCap.width(), 40);
    EXPECT_DOUBLE_EQ(up.secondCap.left() - up.firstCap.right(), 10);
    EXPECT_DOUBLE_EQ((up.firstCap.left() + up.secondCap.right()) / 2, width / 2);
    EXPECT_DOUBLE_EQ(layout(frameAt(0), kKeys).firstCap.bottom(), 222) << "8 points lower before the rise";
    // A word such as "Super" is wider than the 40-point square, which stays the least width.
    EXPECT_GT(up.firstCap.width(), 40);
    EXPECT_DOUBLE_EQ(layout(frameAt(0.25), Keys{"Alt", QStringLiteral("F")}).firstCap.width(), 40);

    const Layout none = layout(frameAt(0.25), Keys{QStringLiteral("Alt"), std::nullopt});
    EXPECT_TRUE(none.firstCap.isEmpty());
    EXPECT_TRUE(none.secondCap.isEmpty());
}

TEST_F(StagePainterTest, CornersAndBoxesStandWhereTheStageNeedsThem) {
    const Layout l = layout(frameAt(stillTime), kKeys);
    EXPECT_EQ(l.holdBadge.bottomRight(), QPointF(372, 224));
    EXPECT_DOUBLE_EQ(l.holdBadge.height(), 28);
    EXPECT_EQ(l.highlight, QRectF(133, 109, 116, 86)) << "3 points around the middle plan card";
    EXPECT_EQ(l.pointer.topLeft(), QPointF(196, 162));
    EXPECT_DOUBLE_EQ(l.pointerScale, 1);
    EXPECT_DOUBLE_EQ(layout(frameAt(3.45), kKeys).pointerScale, 0.85);
}

TEST_F(StagePainterTest, CardPanelAndToastMoveWithTheirVisibility) {
    const Layout entering = layout(frameAt(4.0), kKeys);
    EXPECT_EQ(entering.card.topLeft(), QPointF(150, 134));
    EXPECT_DOUBLE_EQ(entering.cardScale, 0.96);
    const Layout typed = layout(frameAt(5.1), kKeys);
    EXPECT_EQ(typed.card.topLeft(), QPointF(150, 128));
    EXPECT_DOUBLE_EQ(typed.card.width(), 214);
    EXPECT_DOUBLE_EQ(typed.cardScale, 1);
    EXPECT_GE(typed.card.height(), 9 + 14 + 6 + 42 + 7 + 9) << "header, field, footer and padding";
    EXPECT_LE(typed.card.bottom(), height) << "the card fits on the stage";

    EXPECT_EQ(layout(frameAt(5.0), kKeys).panel, QRectF(202, 28, 196, 198))
        << "24 points out before it slides";
    const Layout sent = layout(frameAt(7.5), kKeys);
    EXPECT_EQ(sent.panel, QRectF(178, 28, 196, 198));
    EXPECT_LE(sent.panel.bottom(), height);

    EXPECT_DOUBLE_EQ(sent.toast.top(), 196);
    EXPECT_DOUBLE_EQ(sent.toast.height(), 26);
    EXPECT_DOUBLE_EQ(sent.toast.center().x(), 100) << "centred in the stage's left 200 points";
    EXPECT_LE(sent.toast.right(), sent.panel.left() + 24) << "beside the panel, not under its middle";
    EXPECT_DOUBLE_EQ(layout(frameAt(7.25), kKeys).toast.top(), 204);
}

// Colour of a stage point in a still image made by `still` at the given scale.
QColor at(const QImage& image, QPointF stagePoint, double dpr) {
    const QPointF px = (stagePoint + QPointF(shadowSide, shadowTop)) * dpr;
    return image.pixelColor(int(px.x()), int(px.y()));
}

bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(StagePainterTest, StillFramesRenderEveryScene) {
    const double dpr = 2;
    const double times[] = {0, 0.25, 1.5, 3.55, 4.35, 4.95, 5.1, 5.5, 5.75, 7.5, 7.999};
    for (double t : times) {
        const QImage image = still(t, kKeys, dpr, Theme::window());
        ASSERT_EQ(image.size(),
                  QSize(int((width + 2 * shadowSide) * dpr), int((height + shadowTop + shadowBottom) * dpr)));
        // The pictures land in /tmp for a look by eye.
        image.save(QDir::temp().filePath(QStringLiteral("snagwise-stage-%1.png").arg(t, 0, 'f', 3)));

        const Frame f = frameAt(t);
        const Layout l = layout(f, kKeys);
        // The browser bar and the corner outside the rounded clip are always there.
        EXPECT_TRUE(near(at(image, {60, 4}, dpr), Theme::rgb(243, 238, 233))) << t;
        const QColor corner = at(image, {0.3, 0.3}, dpr);
        EXPECT_FALSE(near(corner, Theme::rgb(243, 238, 233), 2)) << "clipped to round corners at " << t;

        // The pill's face shows only while the pill does.
        const QPointF pillFace(l.pill.left() + 8, l.pill.center().y());
        if (f.pillOpacity == 1) {
            EXPECT_TRUE(near(at(image, pillFace, dpr), Theme::panel())) << t;
        } else if (f.pillOpacity == 0) {
            EXPECT_TRUE(near(at(image, pillFace, dpr), Qt::white)) << t;
        }
    }

    // The highlight's border in its marked look, the card's face, the toast's dark capsule.
    const QImage clicked = still(stillTime, kKeys, dpr, Theme::window());
    EXPECT_TRUE(near(at(clicked, {134, 150}, dpr), Theme::accent(), 30));
    const QImage typed = still(5.1, kKeys, dpr, Theme::window());
    const Layout tl = layout(frameAt(5.1), kKeys);
    EXPECT_TRUE(near(at(typed, {tl.card.left() + 120, tl.card.top() + 3}, dpr), Theme::panel()));
    const QImage sent = still(7.5, kKeys, dpr, Theme::window());
    const Layout sl = layout(frameAt(7.5), kKeys);
    EXPECT_TRUE(near(at(sent, {sl.toast.left() + 25, sl.toast.center().y()}, dpr), Theme::text()));
    EXPECT_TRUE(near(at(sent, {sl.panel.left() + 100, sl.panel.top() + 4}, dpr), Theme::panel()));
    // The selected first thread row is accent; the page under the panel is dimmed.
    const QImage start = still(0, kKeys, dpr, Theme::window());
    const QPointF titleBar(22, 70);
    EXPECT_GT(at(sent, titleBar, dpr).lightness(), at(start, titleBar, dpr).lightness())
        << "the page's title is paler behind the panel";
}

TEST_F(StagePainterTest, PressedCapSinksOntoAThinnerEdge) {
    const double dpr = 2;
    // 0.5: the first cap is down, the second up; both fully in.
    const QImage image = still(0.5, kKeys, dpr, Theme::window());
    const Layout l = layout(frameAt(0.5), kKeys);
    const double cx = l.firstCap.left() + 4, cy = l.firstCap.top() + 20;
    EXPECT_TRUE(near(at(image, {cx, cy}, dpr), Theme::accent(), 12)) << "the pressed face is accent";
    EXPECT_TRUE(near(at(image, {l.secondCap.left() + 4, cy}, dpr), Qt::white, 8)) << "the other is white";
    // Row just above the pressed cap's moved face is not accent: it sank by a point.
    EXPECT_FALSE(
        near(at(image, {l.firstCap.center().x(), l.firstCap.top() + 0.25}, dpr), Theme::accent(), 40));
}

} // namespace

// The view skips a redraw when the next frame has the same look as the one it drew: that is
// only sound if such frames really draw the same picture. Frame to frame at 60 a second,
// round the loop: every pair called alike draws alike, and the moving phases are not
// called alike.
TEST_F(StagePainterTest, FramesOfTheSameLookDrawTheSamePicture) {
    const double step = 1.0 / 60;
    int alike = 0, frames = 0;
    QImage previous = still(0, kKeys, 1, Theme::window());
    for (double t = step; t < loop; t += step, ++frames) {
        const bool same = sameLook(frameAt(t - step), frameAt(t));
        const QImage image = same || frames % 10 == 0 ? still(t, kKeys, 1, Theme::window()) : QImage();
        if (same) {
            ++alike;
            EXPECT_EQ(image, previous) << "at " << t;
        }
        previous = image.isNull() ? still(t, kKeys, 1, Theme::window()) : image;
    }
    EXPECT_GT(alike, 0) << "the loop has pauses";
    EXPECT_LT(alike, frames / 2) << "and mostly moves";
    // The pointer's travel and the typing change the look from frame to frame.
    EXPECT_FALSE(sameLook(frameAt(2.5), frameAt(2.5 + step)));
    EXPECT_FALSE(sameLook(frameAt(4.3), frameAt(4.5)));
}
