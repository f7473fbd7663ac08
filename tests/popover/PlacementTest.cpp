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

// Where the icon's place is unknown (StatusNotifierItem hosts tell none), the click's
// pointer is in the panel: the popover goes inside the work area, so it covers neither
// the panel nor the icon a second click aims at.
TEST(PopoverPlacement, ByThePointerItStaysInsideTheWorkArea) {
    const QSize size(344, 400);
    const QRect topPanel(0, 28, 1440, 872);   // a 28-point panel at the top
    const QRect bottomPanel(0, 0, 1440, 870); // a 30-point panel at the bottom
    const QRect sidePanel(48, 0, 1392, 900);  // a 48-point panel at the left
    struct Case {
        const char* what;
        QPoint pointer;
        QRect area;
        QPoint expected;
    };
    const QList<Case> cases{
        {"under a top panel", {700, 12}, topPanel, {700 - 171, 28 + 4}},
        {"under a top panel, at its right end", {1430, 12}, topPanel, {1440 - 344, 32}},
        {"on a bottom panel", {700, 885}, bottomPanel, {529, 870 - 4 - 400}},
        {"on a bottom panel, at its left end", {5, 885}, bottomPanel, {0, 466}},
        {"beside a panel at the left", {20, 300}, sidePanel, {48, 305}},
        {"no panel: under the pointer", {700, 300}, QRect(0, 0, 1440, 900), {529, 305}},
        {"no panel, low on the screen: above the pointer",
         {700, 800},
         QRect(0, 0, 1440, 900),
         {529, 800 - 4 - 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint at = StatusPopover::placementByPointer(c.pointer, size, c.area);
        EXPECT_EQ(at, c.expected);
        const QRect frame(at, size);
        EXPECT_TRUE(c.area.contains(frame)) << "inside the work area";
        EXPECT_FALSE(frame.contains(c.pointer)) << "the icon under the pointer stays uncovered";
    }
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

// The popover comes up fading in, as a popover does, and at once when the desktop asks
// for less motion.
TEST_F(AnchorTest, ThePopoverFadesInUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        fake.fakeWorkspace.reduceMotionOn = reduce;
        StatusPopover popover(store);
        popover.show(PopoverPage::home);
        QWidget* window = popover.window();
        if (reduce) {
            EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
        } else {
            EXPECT_LT(window->windowOpacity(), 0.05) << "it starts clear";
            fake.advance(StatusPopover::fadeInSeconds / 2);
            EXPECT_GT(window->windowOpacity(), 0.3);
            EXPECT_LT(window->windowOpacity(), 1.0);
            fake.advance(StatusPopover::fadeInSeconds);
            EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
        }
        popover.close();
        EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    }
    fake.fakeWorkspace.reduceMotionOn = false;
}

// Closing fades the popover out the way it came in (at once under reduced motion), but
// it is closed for its callers from the first moment: not shown, onClose heard once, its
// window gone and only a picture that takes no input left fading. Opening it during the
// fade brings it back whole at once.
TEST_F(AnchorTest, ThePopoverFadesOutUnlessMotionIsReducedAndIsClosedAtOnce) {
    struct Case {
        const char* what;
        bool reduce;
        bool showDuringFade;
    };
    const QList<Case> cases{
        {"motion", false, false},
        {"motion, opened again while it fades", false, true},
        {"reduce motion", true, false},
        {"reduce motion, opened again at once", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.fakeWorkspace.reduceMotionOn = c.reduce;
        StatusPopover popover(store);
        int closes = 0;
        popover.onClose = [&] { ++closes; };
        popover.show(PopoverPage::home);
        fake.advance(StatusPopover::fadeInSeconds * 2);
        QWidget* window = popover.window();
        const QRect frame = window->frameGeometry();

        popover.close();
        EXPECT_FALSE(popover.isShown());
        EXPECT_FALSE(window->isVisible()) << "the popover's own window lets go of input at once";
        EXPECT_EQ(closes, 1);
        QPointer<QWidget> picture = popover.fadingPicture();
        if (c.reduce) {
            EXPECT_TRUE(picture.isNull()) << "nothing fades";
        } else {
            ASSERT_FALSE(picture.isNull());
            EXPECT_TRUE(picture->isVisible());
            EXPECT_EQ(picture->frameGeometry(), frame) << "it fades where the popover was";
            EXPECT_TRUE(picture->windowFlags().testFlag(Qt::WindowTransparentForInput));
            EXPECT_TRUE(picture->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
            EXPECT_GT(picture->windowOpacity(), 0.95) << "it starts whole";
            fake.advance(StatusPopover::fadeOutSeconds / 2);
            ASSERT_FALSE(picture.isNull());
            EXPECT_GT(picture->windowOpacity(), 0.0);
            EXPECT_LT(picture->windowOpacity(), 0.7);
        }
        if (c.showDuringFade) {
            popover.show(PopoverPage::home);
            EXPECT_TRUE(popover.isShown());
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(picture.isNull()) << "the fade is cancelled";
            EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0) << "it is back whole at once";
            fake.advance(StatusPopover::fadeOutSeconds * 2);
            EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
            EXPECT_EQ(closes, 1);
            popover.close();
            EXPECT_EQ(closes, 2) << "one onClose for each close";
            picture = popover.fadingPicture();
        }
        fake.advance(StatusPopover::fadeOutSeconds * 2);
        EXPECT_TRUE(picture.isNull()) << "the picture is gone once faded";
        EXPECT_FALSE(popover.isShown());
        popover.close(); // closing a closed popover tells no one
        EXPECT_EQ(closes, c.showDuringFade ? 2 : 1);
    }
    fake.fakeWorkspace.reduceMotionOn = false;
}
