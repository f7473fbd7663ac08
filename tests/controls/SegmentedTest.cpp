/*
 * Checks the sizes of the segmented control and how its thumb follows the bound value. The width
 * sums are static and run with no platform, while the widget tests install a fake one before
 * building the control. A click writes the clicked item's value to the binding, and the thumb then
 * glides there as the test advances the fake clock.
 */
#include "controls/Segmented.h"
#include "controls/Paint.h"
#include "platform/fake/FakePlatform.h"
#include "support/Input.h"

#include <gtest/gtest.h>

namespace {

using Seg = SWSegmented<int>;

TEST(SWSegmented, Widths) {
    const QList<qreal> contents{40, 120};
    // Here a segment is its content plus 22: 40 gives 62 and 120 gives 142.
    EXPECT_EQ(SWSegmentedBase::segmentWidths(contents, false, 0), (QList<qreal>{62, 142}));
    // Full width: equal shares of the track, whatever the titles.
    EXPECT_EQ(SWSegmentedBase::segmentWidths(contents, true, 320), (QList<qreal>{157, 157}));
    const SWSegmentedBase::Segment dotted{"Access", true};
    EXPECT_DOUBLE_EQ(SWSegmentedBase::contentWidth(dotted, false, false),
                     kit::textWidth(SWSegmentedBase::font(false, false), "Access") + 11);
}

TEST(SWSegmented, ClickSelectsAndGlides) {
    FakePlatform fake;
    PlatformScope scope(fake);
    auto sel = Binding<int>::stored(0);
    Seg seg({{0, "Double-tap"}, {1, "Shortcut"}, {2, "Both"}}, sel);
    seg.resize(seg.sizeHint());
    EXPECT_EQ(seg.height(), 26); // 22 + 2 + 2
    const auto rects = seg.segmentRects();
    EXPECT_EQ(seg.thumbRect(), rects[0]);
    input::click(&seg, rects[2].center());
    EXPECT_EQ(sel(), 2);
    // The two advances add up: at 0.05 s the thumb is between segments, at 0.25 s it must rest
    // exactly on the third.
    fake.advance(0.05);
    const QRectF mid = seg.thumbRect();
    EXPECT_GT(mid.left(), rects[0].left());
    EXPECT_LT(mid.left(), seg.segmentRects()[2].left());
    fake.advance(0.2);
    EXPECT_EQ(seg.thumbRect(), seg.segmentRects()[2]);
}

TEST(SWSegmented, SelectionMatchingNoItemShowsNoThumb) {
    FakePlatform fake;
    PlatformScope scope(fake);
    Seg seg({{0, "A"}, {1, "B"}}, Binding<int>::constant(7), false, true);
    seg.resize(seg.sizeHint());
    EXPECT_EQ(seg.selectedIndex(), -1);
    EXPECT_TRUE(seg.thumbRect().isEmpty());
    EXPECT_EQ(seg.height(), 30); // large: 26 + 2 + 2
}

} // namespace
