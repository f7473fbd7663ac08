#include "PopoverFixture.h"

#include "popover/StatusPopover.h"

TEST(PopoverPlacement, HangsUnderTheIconAndStaysOnTheScreen) {
    const QRect screen(0, 0, 1440, 900);
    const QSize size(344, 400);
    struct Case {
        const char* what;
        QRect anchor;
        QPoint expected;
    };
    const QList<Case> cases{
        {"under a tray at the top", {700, 0, 24, 24}, {540, 28}},
        {"above a tray at the bottom", {700, 876, 24, 24}, {540, 876 - 4 - 400}},
        {"held off the right edge", {1420, 0, 20, 24}, {1440 - 344, 28}},
        {"held off the left edge", {0, 0, 20, 24}, {0, 28}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusPopover::placement(c.anchor, size, screen), c.expected) << c.what;
    // A second screen to the right: the popover stays on the icon's screen.
    EXPECT_EQ(StatusPopover::placement({1440 + 10, 0, 24, 24}, size, QRect(1440, 0, 1920, 1080)),
              QPoint(1440, 28));
}

using AnchorTest = PopoverFixture;

TEST_F(AnchorTest, TheTrayIconsRectElseThePointer) {
    fake.fakeStatusItem.rect = QRect(300, 0, 24, 24);
    EXPECT_EQ(StatusPopover::currentAnchor(), QRect(300, 0, 24, 24));
    fake.fakeStatusItem.rect = QRect();
    fake.fakeScreens.pointerAt = QPointF(640, 300);
    EXPECT_EQ(StatusPopover::currentAnchor(), QRect(640, 300, 1, 1));

    StatusPopover popover(store);
    popover.show(PopoverPage::home);
    EXPECT_EQ(popover.window()->pos(), QPoint(640 + (1 - 344) / 2, 300 + 1 + StatusPopover::gap));
    popover.close();
}
