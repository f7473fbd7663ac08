#include "WindowManager.h"

#include "core/Icon.h"
#include "core/Model.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtServices.h"
#include "platform/x11/X11Windows.h"
#include "popover/StatusPopover.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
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
    FakePlatform fake;
    platform::QtStatusItem tray;
    platform::QtScreens screens;
    auto x11 = platform::x11::Connection::open();
    ASSERT_TRUE(x11);
    tray.setLocator(
        [&x11](quintptr window) { return platform::x11::rootPosition(*x11, quint32(window), 1.0); });
    fake.statusItem = &tray;
    fake.screens = &screens;
    PlatformScope scope(fake);
    Prefs::SharedScope prefs;
    FeedbackStore store;

    // The icon is there before the tray host, as when the desktop's panel starts after
    // the program: it docks once, when the host announces itself.
    tray.create(AppIcon::menuBar());
    desktop::ManagerProcess trayHost(
        desktop::screenSelection("_NET_SYSTEM_TRAY_S"), QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
         QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
         QStringLiteral("120"), QStringLiteral("--height"), QStringLiteral("28"),
         QStringLiteral("--SetDockType"), QStringLiteral("true")});
    ASSERT_TRUE(trayHost.start()) << trayHost.failure().toStdString();

    // Docked: inside the tray host at the right end of the top edge (until then the icon
    // sits at the origin, and docking shows it afresh).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(waitFor([&] { return tray.screenRect().left() >= screen.right() - 120; }, 5000))
        << "the icon was not docked";
    const QRect icon = tray.screenRect();

    int closes = 0;
    StatusPopover popover(store);
    popover.onClose = [&] { ++closes; };
    QWidget* window = popover.window();

    popover.show(PopoverPage::home);
    ASSERT_TRUE(waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 5000));
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(frame.top(), icon.bottom() + 1 + StatusPopover::gap) << "hangs from the icon";
    EXPECT_LE(frame.left(), icon.center().x());
    EXPECT_GE(frame.right(), icon.center().x());
    EXPECT_TRUE(screen.contains(frame)) << "held on the screen";
    EXPECT_EQ(QApplication::activePopupWidget(), window);
    EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::Popup))
        << "unmanaged: the window manager leaves it alone";

    fake.advance(StatusPopover::fadeInSeconds * 2); // faded in
    // A real Escape reaches it: it has the keyboard although the window manager never
    // focused it.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, 5000)) << "Escape did not close it";
    EXPECT_EQ(closes, 1);

    // It fades out as a picture in its place that holds neither the keyboard nor the
    // pointer (no popup grab is left).
    QPointer<QWidget> picture = popover.fadingPicture();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(
        waitFor([&] { return picture->windowHandle() && picture->windowHandle()->isExposed(); }, 5000));
    EXPECT_EQ(picture->frameGeometry(), frame);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(picture->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    fake.advance(StatusPopover::fadeOutSeconds * 2);
    EXPECT_TRUE(picture.isNull()) << "gone once faded";

    popover.show(PopoverPage::home);
    ASSERT_TRUE(waitFor([&] { return window->windowHandle()->isExposed(); }, 5000));
    const QPoint outside(100, 700);
    ASSERT_FALSE(window->frameGeometry().contains(outside));
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(outside.x()),
                         QString::number(outside.y()), QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, 5000)) << "a click outside did not close it";
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(popover.isShown());
}
