#include "WindowManager.h"
#include "DesktopFixture.h"

#include <gtest/gtest.h>

// The desktop the other x11 tests stand on: a manager is there once started and gone
// once stopped, with the windows it framed back on the root.
TEST(DesktopManagers, WindowManagerFramesWindowsAndCompositorComesAndGoes) {
    auto c = platform::x11::Connection::open();
    ASSERT_TRUE(c);
    desktop::WindowManager wm;
    ASSERT_TRUE(wm.start()) << wm.failure().toStdString();
    TestWindow window;
    ASSERT_TRUE(window.start());
    EXPECT_TRUE(waitFor([&] { return desktop::parentOf(*c, window.windowId()) != c->root(); }));

    desktop::Compositor cm;
    ASSERT_TRUE(cm.start()) << cm.failure().toStdString();
    EXPECT_NE(desktop::selectionOwner(*c, desktop::screenSelection("_NET_WM_CM_S")), 0u);
    cm.stop();
    EXPECT_EQ(desktop::selectionOwner(*c, desktop::screenSelection("_NET_WM_CM_S")), 0u);

    const QImage screen = desktop::grabScreen(*c, window.window());
    ASSERT_FALSE(screen.isNull());
    // The middle of the test window, away from its button and label, is its green.
    EXPECT_EQ(screen.pixel(screen.width() - 40, screen.height() - 40), TestWindow::background);

    wm.stop();
    EXPECT_EQ(desktop::selectionOwner(*c, desktop::screenSelection("WM_S")), 0u);
    EXPECT_TRUE(waitFor([&] { return desktop::parentOf(*c, window.windowId()) == c->root(); }));
}
