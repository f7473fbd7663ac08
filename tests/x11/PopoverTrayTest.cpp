#include "WindowManager.h"

#include "app/Icon.h"
#include "core/Model.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtServices.h"
#include "popover/StatusPopover.h"

#include <QApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QWindow>
#include <gtest/gtest.h>

// The popover on a real desktop: openbox, a tray host (trayer) holding our tray icon,
// and real key presses and clicks from xdotool.

namespace {

bool xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

} // namespace

TEST(PopoverTray, OpensUnderTheTrayIconTakesTheKeyboardAndClosesOnAnOutsideClick) {
    desktop::WindowManager wm;
    ASSERT_TRUE(wm.start()) << wm.failure().toStdString();
    desktop::ManagerProcess trayHost(desktop::screenSelection("_NET_SYSTEM_TRAY_S"), QStringLiteral("trayer"),
                                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                      QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                                      QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
    ASSERT_TRUE(trayHost.start()) << trayHost.failure().toStdString();
    ASSERT_TRUE(desktop::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000));

    FakePlatform fake;
    platform::QtStatusItem tray;
    platform::QtScreens screens;
    fake.statusItem = &tray;
    fake.screens = &screens;
    PlatformScope scope(fake);
    Prefs::SharedScope prefs;
    FeedbackStore store;

    tray.create(AppIcon::menuBar());
    ASSERT_TRUE(desktop::waitUntil([&] { return !tray.screenRect().isEmpty(); }, 5000)) << "the icon was not docked";
    const QRect icon = tray.screenRect();

    int closes = 0;
    StatusPopover popover(store);
    popover.onClose = [&] { ++closes; };
    QWidget* window = popover.window();

    popover.show(PopoverPage::home);
    ASSERT_TRUE(desktop::waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); },
                                   5000));
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(frame.top(), icon.bottom() + 1 + StatusPopover::gap) << "hangs from the icon";
    EXPECT_LE(frame.left(), icon.center().x());
    EXPECT_GE(frame.right(), icon.center().x());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(frame)) << "held on the screen";
    EXPECT_EQ(QApplication::activePopupWidget(), window);
    EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::Popup)) << "unmanaged: the window manager leaves it alone";

    // A real Escape reaches it: it has the keyboard although the window manager never
    // focused it.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(desktop::waitUntil([&] { return !window->isVisible(); }, 5000)) << "Escape did not close it";
    EXPECT_EQ(closes, 1);

    popover.show(PopoverPage::home);
    ASSERT_TRUE(desktop::waitUntil([&] { return window->windowHandle()->isExposed(); }, 5000));
    const QPoint outside(100, 700);
    ASSERT_FALSE(window->frameGeometry().contains(outside));
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(outside.x()), QString::number(outside.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(desktop::waitUntil([&] { return !window->isVisible(); }, 5000)) << "a click outside did not close it";
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(popover.isShown());
}
