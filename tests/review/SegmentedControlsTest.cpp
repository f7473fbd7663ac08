/*
 * Puts four set-ups of the segmented controls through one sequence of layout checks and clicks.
 * Each control gets more room than it asks for, so the test sees how the spare width is shared
 * out, and its thumb is then followed on the fake clock from the first segment to the last.
 */
#include "controls/Segmented.h"
#include "platform/fake/FakePlatform.h"
#include "review/NewThread.h"
#include "review/ThreadPicker.h"
#include "support/Input.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// The program's three segmented controls share one layout, hit test and glide: segments sit
// 2 inside the track and 2 apart; a click selects the segment under it, its padding included,
// while a click in a gap or on the track's rim selects nothing; the thumb glides to the new
// segment only where the control's look asks for it.
TEST(SegmentedControls, SegmentsTileTheTrackTakeTheirClicksAndGlideAsTheirLookSays) {
    FakePlatform fake;
    PlatformScope scope(fake);
    // One binding for each control, all starting on the first segment, so a click in one case
    // cannot move the selection of another.
    auto choice = Binding<int>::stored(0);
    auto wide = Binding<int>::stored(0);
    auto openIn = Binding<ClaudeOpenIn>::stored(ClaudeOpenIn::app);
    auto tab = Binding<AppID>::stored(AppID::kestrel);
    struct Case {
        const char* name;
        std::unique_ptr<SegmentedControl> control;
        int extraWidth; // beyond the natural width
        bool equalShares;
        bool glides;
    };
    Case cases[] = {
        {"SWSegmented",
         std::make_unique<SWSegmented<int>>(
             QList<SWSegmented<int>::Item>{{0, "Double-tap"}, {1, "Shortcut"}, {2, "Both", true}}, choice),
         40, false, true},
        {"SWSegmented full width",
         std::make_unique<SWSegmented<int>>(
             QList<SWSegmented<int>::Item>{{0, "A"}, {1, "A much longer title"}}, wide, true, true),
         60, true, true},
        {"MiniSegmented",
         std::make_unique<MiniSegmented<ClaudeOpenIn>>(
             QList<MiniSegmented<ClaudeOpenIn>::Item>{{"Claude app", ClaudeOpenIn::app},
                                                      {"Terminal", ClaudeOpenIn::terminal}},
             openIn),
         30, true, false},
        {"AppTabs", std::make_unique<AppTabs>(QList<AppID>{AppID::kestrel, AppID::codex, AppID::claude}, tab),
         80, true, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentedControl& s = *c.control;
        s.resize(s.sizeHint().width() + c.extraWidth, s.sizeHint().height() + 6);
        const QRectF track = s.trackRect();
        const QList<QRectF> rects = s.segmentRects();
        ASSERT_EQ(rects.size(), s.segmentCount());
        // The control is 6 taller than its natural height, and the track has to stay centred in it
        // instead of sticking to the top.
        EXPECT_DOUBLE_EQ(track.center().x(), s.width() / 2.0);
        EXPECT_DOUBLE_EQ(track.center().y(), s.height() / 2.0);
        EXPECT_DOUBLE_EQ(rects.first().left() - track.left(), 2);
        EXPECT_DOUBLE_EQ(track.right() - rects.last().right(), 2);
        for (int i = 0; i < rects.size(); ++i) {
            EXPECT_DOUBLE_EQ(rects[i].top() - track.top(), 2);
            EXPECT_DOUBLE_EQ(track.bottom() - rects[i].bottom(), 2);
            if (i > 0) {
                EXPECT_DOUBLE_EQ(rects[i].left() - rects[i - 1].right(), 2);
                // Works in both directions: where shares are not equal, each later segment must
                // differ in width from the first, so the titles in that case need different
                // lengths.
                EXPECT_EQ(rects[i].width() == rects[0].width(), c.equalShares);
            }
        }
        EXPECT_EQ(s.selectedIndex(), 0);
        EXPECT_EQ(s.thumbRect(), rects[0]);

        const qreal y = rects[0].center().y();
        // The gap is 2 wide, so 1 past the segment's right edge is its middle. The next two clicks
        // land in the rim, 1 inside the track's right and top edges.
        input::click(&s, QPointF(rects[0].right() + 1, y)); // the gap
        input::click(&s, QPointF(track.right() - 1, y));    // the rim
        input::click(&s, QPointF(rects.last().center().x(), track.top() + 1));
        EXPECT_EQ(s.selectedIndex(), 0);
        EXPECT_FALSE(s.animating());

        const int last = int(rects.size()) - 1;
        // Half a point inside the far corner, well away from the title, so the hit test has to use
        // the whole segment rectangle.
        input::click(
            &s, QPointF(rects.last().right() - 0.5, rects.last().bottom() - 0.5)); // its padding's corner
        EXPECT_EQ(s.selectedIndex(), last);
        EXPECT_EQ(s.animating(), c.glides);
        if (c.glides) {
            // At 0.05 s the thumb must be strictly between its two resting places, which rules out
            // both a jump and a late start.
            fake.advance(0.05);
            EXPECT_GT(s.thumbRect().left(), rects[0].left());
            EXPECT_LT(s.thumbRect().left(), rects[last].left());
        }
        // By now 0.35 s have passed for a gliding control and 0.3 s for the other, and both must
        // rest exactly on the last segment.
        fake.advance(0.3);
        EXPECT_FALSE(s.animating());
        EXPECT_EQ(s.thumbRect(), s.segmentRects()[last]);
    }
}

} // namespace
