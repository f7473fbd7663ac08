/*
 * Checks the slider's arithmetic first and then the widget built on it. The knob's centre and the
 * value are converted into each other over a track shortened by 8 at both ends, so the knob never
 * hangs over the edge for values in range. The widget test sends mouse events measured from the
 * slider row and follows each one to the binding and the caption.
 */
#include "controls/Slider.h"
#include "controls/SliderMath.h"
#include "platform/fake/FakePlatform.h"
#include "support/Input.h"

#include <gtest/gtest.h>

namespace {

TEST(SliderMath, ValueRoundTripsThroughKnobPosition) {
    for (double v : {0.2, 0.3, 0.45, 0.6}) {
        // For 0.3 the share of the range is 0.1 / 0.4 = 0.25, and the travel is 150 - 16 = 134, so
        // the centre is at 8 + 33.5 = 41.5.
        const double x = SliderMath::knobCenter(v, 0.2, 0.6, 150);
        EXPECT_NEAR(SliderMath::valueAt(x, 0.2, 0.6, 150), v, 1e-12);
    }
    EXPECT_DOUBLE_EQ(SliderMath::knobCenter(0.2, 0.2, 0.6, 150), 8);   // touches the left end
    EXPECT_DOUBLE_EQ(SliderMath::knobCenter(0.6, 0.2, 0.6, 150), 142); // touches the right end
}

TEST(SliderMath, ClicksClampToTheRange) {
    EXPECT_DOUBLE_EQ(SliderMath::valueAt(0, 0.2, 0.6, 150), 0.2);
    EXPECT_DOUBLE_EQ(SliderMath::valueAt(150, 0.2, 0.6, 150), 0.6);
    EXPECT_DOUBLE_EQ(SliderMath::valueAt(-40, 0.2, 0.6, 150), 0.2);
    EXPECT_DOUBLE_EQ(SliderMath::valueAt(400, 0.2, 0.6, 150), 0.6);
    EXPECT_NEAR(SliderMath::valueAt(75, 0.2, 0.6, 150), 0.4, 1e-12); // midway, not stepped
}

// Clamping works in one direction: positions are limited when turned into values, but a stored
// value outside the range keeps its true place. 0.8 is 1.5 ranges along, at 8 + 201 = 209.
TEST(SliderMath, ValuesOutsideTheRangeAreNotClamped) {
    EXPECT_GT(SliderMath::knobCenter(0.8, 0.2, 0.6, 150), 150);
    EXPECT_LT(SliderMath::knobCenter(0.0, 0.2, 0.6, 150), 0);
}

// An empty range or a width of 16 would mean dividing by zero, and a width of 10 gives negative
// travel. These cases must give the start position or the lowest value instead.
TEST(SliderMath, DegenerateSlidersRestAtTheStart) {
    EXPECT_DOUBLE_EQ(SliderMath::knobCenter(0.4, 0.4, 0.4, 150), 8); // empty range
    EXPECT_DOUBLE_EQ(SliderMath::knobCenter(0.4, 0.2, 0.6, 16), 8);  // no track to move on
    EXPECT_DOUBLE_EQ(SliderMath::knobCenter(0.4, 0.2, 0.6, 10), 8);
    EXPECT_DOUBLE_EQ(SliderMath::valueAt(100, 0.4, 0.4, 150), 0.4);
    EXPECT_DOUBLE_EQ(SliderMath::valueAt(100, 0.2, 0.6, 16), 0.2);
}

TEST(SliderMath, DefaultCaption) {
    EXPECT_EQ(SliderMath::defaultFormat(0.3), "0.30 s");
    EXPECT_EQ(SliderMath::defaultFormat(0.6), "0.60 s");
    EXPECT_EQ(SliderMath::defaultFormat(0.456), "0.46 s");
}

TEST(SWSlider, DragWritesEveryMoveAndCaptionFollows) {
    FakePlatform fake;
    PlatformScope scope(fake);
    int writes = 0;
    double value = 0.3;
    // The binding works on locals by reference, so they are declared before the slider and outlive
    // it.
    SWSlider slider({[&] { return value; }, [&](const double& v) { value = v, ++writes; }}, 0.2, 0.6, 150,
                    "Fast", "Slow");
    slider.resize(slider.sizeHint());
    EXPECT_EQ(slider.caption(), "0.30 s");
    const QRectF row = slider.sliderRow();
    EXPECT_EQ(row.size(), QSizeF(150, 16));
    // A press at the knob's own centre leaves the value where it is.
    input::mouse(&slider, QEvent::MouseButtonPress,
                 QPointF(row.left() + slider.knobCenter(), row.center().y()), Qt::LeftButton);
    EXPECT_NEAR(value, 0.3, 1e-9);
    input::mouse(&slider, QEvent::MouseMove, QPointF(row.left() + 75, row.center().y()), Qt::LeftButton);
    EXPECT_NEAR(value, 0.4, 1e-9);
    input::mouse(&slider, QEvent::MouseMove, QPointF(row.right() + 30, row.center().y()), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(value, 0.6);
    input::mouse(&slider, QEvent::MouseButtonRelease, QPointF(row.left() - 30, row.center().y()),
                 Qt::NoButton);
    EXPECT_DOUBLE_EQ(value, 0.2);
    EXPECT_EQ(slider.caption(), "0.20 s");
    // One write for the press, two for the moves and one for the release, which also sets the
    // value from its own position.
    EXPECT_EQ(writes, 4);
}

} // namespace
