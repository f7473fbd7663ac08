#include "platform/fake/FakePlatform.h"
#include "session/CommentCard.h"

#include <gtest/gtest.h>

namespace {

// The fake main screen: 1440 × 900 with a 25-point bar on top; less the 10-point margin.
const QRectF area(10, 35, 1420, 855);
const QSizeF card(340, 160);

struct Row {
    const char* what;
    QRectF rect;
    QSizeF size;
    QPointF origin; // global top-left
    bool top;
};

} // namespace

TEST(PanelsPlace, CandidatesInOrderThenClamped) {
    const Row rows[] = {
        {"room on the right", {100, 100, 200, 100}, card, {314, 100}, true},
        {"near the right edge: below", {1000, 100, 300, 100}, card, {1000, 214}, true},
        {"bottom-right corner: above, grows from its bottom",
         {1000, 700, 300, 150},
         card,
         {1000, 526},
         false},
        {"right edge and too tall: left", {1000, 40, 300, 840}, card, {646, 40}, true},
        {"whole screen: right candidate clamped", {0, 0, 1440, 900}, card, {1090, 35}, true},
        {"top-left corner: right candidate pulled in", {0, 20, 20, 20}, card, {34, 35}, true},
        {"edges may touch the area", {10, 35, 1066, 100}, card, {1090, 35}, true},
        {"left edge, no room left or right: below", {12, 300, 1300, 100}, card, {12, 414}, true},
        {"larger than the area: right and bottom win", {100, 100, 10, 10}, {2000, 1000}, {-570, -110}, true},
    };
    for (const Row& row : rows) {
        const auto placed = CardController::placeIn(row.size, row.rect, area);
        EXPECT_EQ(placed.frame, QRectF(row.origin, row.size)) << row.what;
        EXPECT_EQ(placed.top, row.top) << row.what;
        if (row.size.width() <= area.width() && row.size.height() <= area.height()) {
            EXPECT_TRUE(area.contains(placed.frame)) << row.what;
        }
    }
}

TEST(PanelsPlace, UsesTheScreenUnderTheRectangleAndAnswersInBottomLeftSpace) {
    FakePlatform fake;
    PlatformScope scope(fake);
    fake.fakeScreens.list.append(
        platform::Display{2, QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1080), 1});

    // Main screen, room on the right: (314, 100) top-left is y = 900 − 100 − 160 upward.
    auto placed = CardController::place(card, QRectF(100, 100, 200, 100));
    EXPECT_EQ(placed.frame, QRectF(314, 640, 340, 160));
    EXPECT_TRUE(placed.top);

    // On the second screen, near its right edge: below the rectangle, in that screen's area.
    placed = CardController::place(card, QRectF(3000, 100, 300, 100));
    EXPECT_EQ(placed.frame, QRectF(3000, 900 - 214 - 160, 340, 160));
    // Filling the second screen: clamped into that screen's own area, not the main screen's.
    placed = CardController::place(card, QRectF(1440, 0, 1920, 1080));
    EXPECT_EQ(placed.frame, QRectF(3360 - 10 - 340, 900 - 10 - 160, 340, 160));
}
