/*
 * Checks the geometry, animation and input of the switch and the button on a fake platform, whose
 * clock moves only when a test advances it. The switch reads and writes its value through a
 * Binding, so tests can look at the value and the drawn knob separately. Expected sizes are
 * written out as numbers, which makes a change of style show up here.
 */
#include "controls/Buttons.h"
#include "controls/Paint.h"
#include "platform/fake/FakePlatform.h"
#include "support/Input.h"

#include <QAccessible>
#include <gtest/gtest.h>

namespace {

// The knob keeps 2 from the edge on its side and from the top, so its height plus 4 is the
// track's: 15 + 4 = 19, or 11 + 4 = 15 for the mini switch. Between off and on it travels 32 - 15
// - 4 = 13, or 26 - 11 - 4 = 11.
TEST(SWSwitch, SizesAndKnobInset) {
    FakePlatform fake;
    PlatformScope scope(fake);
    struct Case {
        bool mini;
        qreal w, h, knob;
    } cases[] = {{false, 32, 19, 15}, {true, 26, 15, 11}};
    for (const auto& c : cases) {
        for (bool on : {false, true}) {
            SWSwitch sw(Binding<bool>::constant(on), SWSwitchStyle{c.mini});
            sw.resize(sw.sizeHint());
            const QRectF track = sw.trackRect(), knob = sw.knobRect();
            EXPECT_EQ(track.size(), QSizeF(c.w, c.h));
            EXPECT_EQ(knob.size(), QSizeF(c.knob, c.knob));
            EXPECT_DOUBLE_EQ(on ? track.right() - knob.right() : knob.left() - track.left(), 2);
            EXPECT_DOUBLE_EQ(knob.top() - track.top(), 2);
        }
    }
}

TEST(SWSwitch, ClickFlipsAndSlidesWithEaseOut) {
    FakePlatform fake;
    PlatformScope scope(fake);
    auto value = Binding<bool>::stored(true);
    SWSwitch sw(value);
    sw.resize(sw.sizeHint());
    // Taken before the click as the slide's starting point. The value flips at once while the knob
    // is still on its way.
    const qreal onX = sw.knobRect().left();
    input::click(&sw, sw.trackRect().center());
    EXPECT_FALSE(value());
    EXPECT_TRUE(sw.animating());
    fake.advance(0.08);
    const qreal mid = sw.knobRect().left();
    // Ease-out: more than half the way after half the time.
    EXPECT_LT(mid, onX - (onX - (sw.trackRect().left() + 2)) / 2);
    EXPECT_GT(mid, sw.trackRect().left() + 2);
    // Now 0.18 s after the click, past the end of the slide, so the knob must rest exactly 2 from
    // the left edge.
    fake.advance(0.1);
    EXPECT_FALSE(sw.animating());
    EXPECT_DOUBLE_EQ(sw.knobRect().left(), sw.trackRect().left() + 2);
}

TEST(SWSwitch, DisabledIsDimmedAndStillReadsItsValue) {
    FakePlatform fake;
    PlatformScope scope(fake);
    auto value = Binding<bool>::stored(true);
    SWSwitch sw(value);
    sw.setEnabled(false);
    EXPECT_DOUBLE_EQ(sw.opacity(), 0.45);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&sw);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Value), "On");
    EXPECT_EQ(a->childCount(), 0);
    // Written through the binding, not the switch, to show that accessibility asks for the present
    // value instead of keeping a copy.
    value.write(false);
    EXPECT_EQ(a->text(QAccessible::Value), "Off");
}

TEST(SWButton, SizesByKindAndSize) {
    FakePlatform fake;
    PlatformScope scope(fake);
    using K = SWButtonStyle::Kind;
    struct Case {
        K kind;
        bool large;
        qreal height, padding, radius;
    } cases[] = {
        {K::bordered, false, 24, 11, 7}, {K::soft, false, 24, 11, 7},    {K::primary, false, 24, 11, 7},
        {K::plain, false, 24, 6, 7},     {K::bordered, true, 30, 16, 8}, {K::primary, true, 30, 16, 8},
        {K::plain, true, 30, 6, 8},
    };
    for (const auto& c : cases) {
        const SWButtonStyle style{c.kind, c.large};
        SWButton b("Open", style);
        SWButton longer("Open System Settings and more", style);
        EXPECT_DOUBLE_EQ(b.bodySize().height(), c.height);
        EXPECT_DOUBLE_EQ(style.padding(), c.padding);
        EXPECT_DOUBLE_EQ(style.radius(), c.radius);
        // The width is the text plus padding on both sides: 22 more than the text for a bordered
        // button, 32 for a large one, and 12 for a plain one in either size.
        EXPECT_DOUBLE_EQ(b.bodySize().width(), kit::textWidth(style.font(), "Open") + 2 * c.padding);
        EXPECT_GT(longer.bodySize().width(), b.bodySize().width()); // never cut
    }
}

TEST(SWButton, PlainButtonTakesClicksAcrossItsFrame) {
    FakePlatform fake;
    PlatformScope scope(fake);
    int clicks = 0;
    SWButton b("Not now", {SWButtonStyle::Kind::plain, false}, [&] { ++clicks; });
    b.resize(b.sizeHint());
    const QRectF body = b.bodyRect();
    // 2 in from the edge lies within the plain button's padding of 6, left of the text, and must
    // still count as a click.
    input::click(&b, QPointF(body.left() + 2, body.center().y()));
    input::click(&b, QPointF(0.5, 0.5)); // outside the rounded frame
    EXPECT_EQ(clicks, 1);
}

} // namespace
