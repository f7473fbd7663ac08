/*
 * Checks the timing of an eight-second looping animation by sampling frameAt at chosen moments and
 * comparing the state it returns. The easing test covers the functions that turn a time into a
 * fraction; the later tests sample whole frames at rest, on both sides of a switch, along the
 * pointer's path and past the end of the loop. Each of the four rows lasts two seconds, so
 * activeRow and rowProgress can be worked out from the time. Times are sampled out of order with
 * nothing carried between calls, so a frame has to depend on its time alone.
 */
#include "onboarding/StageTimeline.h"

#include <gtest/gtest.h>

namespace {

using namespace stage;

TEST(StageEasing, CurvesAndRamps) {
    struct Case {
        const char* name;
        double value;
        double expected;
    };
    // The values are computed while the table is built; the loop below only compares them. The
    // ramp runs from 1.0 to 1.35, so 1.175 gives 0.175 / 0.35 = 0.5, and times outside hold at 0
    // or 1. Ease-out at 0.5 has 0.5 cubed = 0.125 left to go, hence 0.875. In-out at 0.25 is 2 *
    // 0.25 * 0.25 = 0.125, mirrored at 0.75 as 0.875. NaN has to land on 0, or it would spread
    // into whatever is computed from it.
    const Case cases[] = {
        {"clamp01 below", clamp01(-0.5), 0},
        {"clamp01 inside", clamp01(0.3), 0.3},
        {"clamp01 above", clamp01(1.7), 1},
        {"clamp01 nan", clamp01(std::nan("")), 0},
        {"ramp before a", ramp(0.9, 1.0, 1.35), 0},
        {"ramp at a", ramp(1.0, 1.0, 1.35), 0},
        {"ramp midway", ramp(1.175, 1.0, 1.35), 0.5},
        {"ramp at b", ramp(1.35, 1.0, 1.35), 1},
        {"ramp after b", ramp(7.0, 1.0, 1.35), 1},
        {"easeOutCubic 0", easeOutCubic(0), 0},
        {"easeOutCubic half", easeOutCubic(0.5), 0.875},
        {"easeOutCubic quarter", easeOutCubic(0.25), 1 - 0.75 * 0.75 * 0.75},
        {"easeOutCubic 1", easeOutCubic(1), 1},
        {"easeInOutQuad 0", easeInOutQuad(0), 0},
        {"easeInOutQuad quarter", easeInOutQuad(0.25), 0.125},
        {"easeInOutQuad half", easeInOutQuad(0.5), 0.5},
        {"easeInOutQuad three quarters", easeInOutQuad(0.75), 0.875},
        {"easeInOutQuad 1", easeInOutQuad(1), 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.value, c.expected, 1e-12) << c.name;
    // Both halves of the in-out curve meet without a step, and it never runs backwards.
    EXPECT_NEAR(easeInOutQuad(0.5 - 1e-9), easeInOutQuad(0.5 + 1e-9), 1e-8);
    for (double x = 0; x < 1; x += 0.01)
        EXPECT_LE(easeInOutQuad(x), easeInOutQuad(x + 0.01) + 1e-12) << x;
}

TEST(StageTimeline, StillFramesTheLoopIsBuiltAround) {
    const Frame start = frameAt(0);
    EXPECT_EQ(start.activeRow, 0);
    EXPECT_DOUBLE_EQ(start.keys, 0) << "the caps are about to rise";
    EXPECT_DOUBLE_EQ(start.pageOpacity, 1);
    EXPECT_DOUBLE_EQ(start.pillOpacity, 0);
    // These have to be exactly 0, not just small, so that nothing from the end of the loop is left
    // over when it starts again.
    for (double v : {start.holdBadge, start.pointer, start.highlight, start.card, start.panel, start.toast})
        EXPECT_DOUBLE_EQ(v, 0);

    const Frame in = frameAt(0.25);
    EXPECT_DOUBLE_EQ(in.keys, 1);
    // The page is dimmed to 0.45 behind the key caps, and later to 0.55 behind the panel; the two
    // levels are separate values.
    EXPECT_DOUBLE_EQ(in.pageOpacity, 0.45);
    EXPECT_FALSE(in.firstKeyDown);

    const Frame tapped = frameAt(1.5);
    EXPECT_DOUBLE_EQ(tapped.keys, 1);
    EXPECT_FALSE(tapped.firstKeyDown || tapped.secondKeyDown);
    EXPECT_DOUBLE_EQ(tapped.pageOpacity, 0.45);
    EXPECT_DOUBLE_EQ(tapped.pillOpacity, 1);
    EXPECT_DOUBLE_EQ(tapped.pillEntrance, 1);
    EXPECT_EQ(tapped.count, 0) << "the pill is in, its count not yet";
    EXPECT_EQ(tapped.activeRow, 0);
    // Row 0 runs from 0 to 2.0, so 1.5 is 1.5 / 2 = 0.75 of the way through.
    EXPECT_DOUBLE_EQ(tapped.rowProgress, 0.75);

    const Frame clicked = frameAt(stillTime);
    EXPECT_EQ(clicked.activeRow, 1);
    // Row 1 starts at 2.0, so 0.775 of its two seconds puts stillTime at 3.55, just after the
    // click. The subtraction leaves a rounding error, hence the tolerance.
    EXPECT_NEAR(clicked.rowProgress, 0.775, 1e-12);
    EXPECT_EQ(clicked.count, 1);
    EXPECT_DOUBLE_EQ(clicked.pillOpacity, 1);
    EXPECT_DOUBLE_EQ(clicked.holdBadge, 1);
    EXPECT_DOUBLE_EQ(clicked.highlight, 1);
    EXPECT_TRUE(clicked.marked);
    EXPECT_DOUBLE_EQ(clicked.pointer, 1);
    EXPECT_EQ(clicked.pointerAt, QPointF(196, 162)) << "at rest on the middle card";
    EXPECT_FALSE(clicked.clicking) << "the click ended at 3.54";
    EXPECT_DOUBLE_EQ(clicked.card, 0);
    EXPECT_DOUBLE_EQ(clicked.panel, 0);
    EXPECT_DOUBLE_EQ(clicked.toast, 0);

    const Frame typing = frameAt(4.35);
    EXPECT_EQ(typing.typed, 0);
    EXPECT_TRUE(typing.caret) << "the caret stands in the empty field as typing starts";
    EXPECT_DOUBLE_EQ(typing.card, 1);
    // 21 characters in the 0.6 seconds since 4.35 is 35 a second. At 5.1 that rate gives 0.75 * 35
    // = 26.25, and only whole characters count, so 26 are shown.
    EXPECT_EQ(frameAt(4.95).typed, 21);

    const Frame typed = frameAt(5.1);
    EXPECT_EQ(typed.activeRow, 2);
    EXPECT_NEAR(typed.rowProgress, 0.55, 1e-12);
    EXPECT_DOUBLE_EQ(typed.card, 1);
    EXPECT_EQ(typed.typed, 26);
    EXPECT_TRUE(typed.caret);
    EXPECT_EQ(typed.count, 2);
    EXPECT_TRUE(typed.marked);
    EXPECT_DOUBLE_EQ(typed.holdBadge, 0);
    EXPECT_DOUBLE_EQ(typed.pointer, 0);

    const Frame saving = frameAt(5.5);
    EXPECT_TRUE(saving.savePressed);
    EXPECT_TRUE(saving.caret);
    EXPECT_EQ(saving.typed, commentLength);

    const Frame leaving = frameAt(5.75);
    EXPECT_FALSE(leaving.savePressed);
    EXPECT_FALSE(leaving.caret) << "blinking again: off from 5.75";
    EXPECT_DOUBLE_EQ(leaving.card, 1) << "the exit starts here";

    const Frame sent = frameAt(7.5);
    EXPECT_EQ(sent.activeRow, 3);
    EXPECT_DOUBLE_EQ(sent.rowProgress, 0.75);
    EXPECT_DOUBLE_EQ(sent.pillOpacity, 0);
    EXPECT_DOUBLE_EQ(sent.panelEntrance, 1);
    EXPECT_DOUBLE_EQ(sent.panel, 1);
    EXPECT_TRUE(sent.threadOn);
    EXPECT_FALSE(sent.sendPressed);
    EXPECT_DOUBLE_EQ(sent.toast, 1);
    EXPECT_DOUBLE_EQ(sent.pageOpacity, 0.55);

    const Frame last = frameAt(7.999);
    // The exit reaches to the very end of the loop: the panel and the toast are almost gone here
    // but not yet 0, and the next frame after the wrap has them at 0.
    EXPECT_LT(last.panel, 0.01);
    EXPECT_GT(last.panel, 0);
    EXPECT_LT(last.toast, 0.01);
    // The entrance is tracked apart from the visibility, so it stays complete while the panel
    // fades out.
    EXPECT_DOUBLE_EQ(last.panelEntrance, 1);
    EXPECT_DOUBLE_EQ(last.pageOpacity, 0.55) << "the page stays dimmed through the exit";
}

TEST(StageTimeline, WindowsAreHalfOpenAndSwitchesHappenInOneFrame) {
    // The key caps: pressed exactly in their windows.
    EXPECT_TRUE(frameAt(0.45).firstKeyDown);
    // A window includes its start and excludes its end, so the key pressed at 0.45 is already up
    // at exactly 0.63.
    EXPECT_FALSE(frameAt(0.63).firstKeyDown);
    EXPECT_TRUE(frameAt(0.80).secondKeyDown);
    EXPECT_FALSE(frameAt(0.98).secondKeyDown);
    EXPECT_DOUBLE_EQ(frameAt(1.96).keys, 0);
    EXPECT_DOUBLE_EQ(frameAt(1.999).pageOpacity, 1);

    // The count badge appears at 2.0 already reading 1, then counts on.
    EXPECT_EQ(frameAt(1.999).count, 0);
    EXPECT_EQ(frameAt(2.0).count, 1);
    EXPECT_EQ(frameAt(3.6).count, 2);
    EXPECT_EQ(frameAt(5.8).count, 3);

    // The highlight's look changes at 3.4 with no blend; the pointer is pressed until 3.54.
    EXPECT_FALSE(frameAt(3.399).marked);
    EXPECT_TRUE(frameAt(3.4).marked);
    EXPECT_TRUE(frameAt(3.4).clicking);
    EXPECT_TRUE(frameAt(3.539).clicking);

    // The caret: hidden between the end of typing and the press, shown again from 5.5.
    EXPECT_FALSE(frameAt(5.35).caret);
    EXPECT_FALSE(frameAt(5.49).caret);
    EXPECT_EQ(frameAt(5.35).typed, commentLength);
    // Blinking outside typing: a quarter second on, a quarter second off.
    EXPECT_TRUE(frameAt(4.1).caret);
    // Counted in quarter seconds from 0, 4.1 falls in number 16 and is on, while 4.26 falls in
    // number 17 and is off. Even numbers are on, which also fits 5.49 (21, off) and 5.5 (22, on).
    EXPECT_FALSE(frameAt(4.26).caret);

    // Between 5.95 and 6.0 the card is gone though its window is open; between 6.0 and 6.05
    // neither the card nor the panel shows and the pill is fading.
    EXPECT_DOUBLE_EQ(frameAt(5.97).card, 0);
    const Frame gap = frameAt(6.02);
    EXPECT_DOUBLE_EQ(gap.card, 0);
    EXPECT_DOUBLE_EQ(gap.panel, 0);
    EXPECT_GT(gap.pillOpacity, 0);
    EXPECT_LT(gap.pillOpacity, 1);
    EXPECT_DOUBLE_EQ(gap.highlight, 0);

    // The first thread is picked at 6.7; Send is pressed from 7.1 and the toast follows at 7.25.
    EXPECT_FALSE(frameAt(6.699).threadOn);
    EXPECT_TRUE(frameAt(6.7).threadOn);
    EXPECT_TRUE(frameAt(7.1).sendPressed);
    EXPECT_FALSE(frameAt(7.25).sendPressed);
    EXPECT_DOUBLE_EQ(frameAt(7.249).toast, 0);
    // A ramp is still 0 at its own start, so the toast is sampled a little after 7.25 to see it
    // appear.
    EXPECT_GT(frameAt(7.3).toast, 0);
}

TEST(StageTimeline, ThePointerTravelsAlongItsCurve) {
    // Before the travel begins the pointer waits at its starting point.
    EXPECT_EQ(frameAt(2.1).pointerAt, QPointF(70, 215));
    const QPointF half = frameAt(2.6).pointerAt; // halfway in time is halfway on the in-out curve
    EXPECT_NEAR(half.x(), 70 + 126 * 0.5, 1e-9);
    EXPECT_NEAR(half.y(), 215 - 53 * 0.5, 1e-9);
    const QPointF quarter = frameAt(2.4).pointerAt;
    // A quarter of the time is only an eighth of the way on the in-out curve: 70 + 15.75 = 85.75.
    // Together with the halfway point at 2.6, this places the travel between 2.2 and 3.0.
    EXPECT_NEAR(quarter.x(), 70 + 126 * 0.125, 1e-9);
    EXPECT_EQ(frameAt(3.0).pointerAt, QPointF(196, 162));
    EXPECT_DOUBLE_EQ(frameAt(2.03).pointer, 0) << "its window opened at 2.0, its fade at 2.05";
}

TEST(StageTimeline, LoopTimeWrapsAndNeverGoesNegative) {
    EXPECT_DOUBLE_EQ(loopTime(0), 0);
    EXPECT_DOUBLE_EQ(loopTime(7.5), 7.5);
    EXPECT_DOUBLE_EQ(loopTime(8), 0);
    // Two whole loops of 8 are taken off: 17.25 - 16 = 1.25.
    EXPECT_NEAR(loopTime(17.25), 1.25, 1e-12);
    // A negative time is held at the start and does not wrap round to 7.
    EXPECT_DOUBLE_EQ(loopTime(-1), 0);
    EXPECT_DOUBLE_EQ(loopTime(std::numeric_limits<double>::infinity()), 0);
    // A frame for a time that is not finite is the first frame, not garbage.
    EXPECT_DOUBLE_EQ(frameAt(std::nan("")).pageOpacity, 1);
    EXPECT_EQ(frameAt(std::nan("")).activeRow, 0);
}

} // namespace
