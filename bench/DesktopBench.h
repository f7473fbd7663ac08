#pragma once
// What the desktop benchmarks share: the process's CPU clock, and the real X11 and AT-SPI
// services around a Qt test window of another process (the window list, the screens, the
// capture and the accessibility bus, installed in a fake platform), with the hover lookup
// and the capture of the whole screen as the session makes them.
#include "x11/DesktopFixture.h"

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtServices.h"
#include "platform/x11/X11Services.h"
#include "session/ElementInfo.h"
#include "session/ScreenCapturer.h"
#include "session/WindowList.h"

#include <QApplication>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <cstdio>
#include <ctime>
#include <memory>

// CPU seconds of the whole process, every thread.
inline double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class DesktopServices {
public:
    // Opens the display and the accessibility bus and starts the test window; false (with a
    // line naming `bench` and what is missing) when any of it is not there.
    bool open(const char* bench) {
        connection = platform::x11::Connection::open();
        ax = platform::atspi::AtspiAccessibility::open(1.0);
        if (!connection || !ax || !window.start()) {
            std::printf("%s: no display, accessibility bus or test window\n", bench);
            return false;
        }
        windows = std::make_unique<platform::x11::X11WindowStack>(*connection);
        capture = std::make_unique<platform::x11::X11ScreenCapture>(*connection, screens,
                                                                    QCoreApplication::applicationPid());
        fake.windowStack = windows.get();
        fake.accessibility = ax.get();
        const xcb_screen_t* s = connection->screen();
        pixels = QSize(s->width_in_pixels, s->height_in_pixels);
        filter.displayID = capture->shareableContent().displays.value(0).id;
        filter.excludedApps = {QCoreApplication::applicationPid()};
        const QPointF button = QRectF(window.button()).center();
        if (!waitFor([&] { return !ElementInfo::levels(window.pid(), button).isEmpty(); }, 10000)) {
            std::printf("%s: the test window has no accessibility tree\n", bench);
            return false;
        }
        return true;
    }

    // The window under the point and the element chain under it, as a hover makes it.
    QList<AXLevel> lookup(QPointF point) const {
        if (auto top = WindowList::top(point))
            return ElementInfo::levels(top->pid, point);
        return {};
    }

    // The whole screen as the session takes it, our own windows left out.
    QImage screenshot() { return capture->screenshot(filter, pixels); }

    QRectF screen() const { return QRectF(QPointF(0, 0), QSizeF(pixels)); }
    QString sizeName() const { return QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height()); }

    std::unique_ptr<platform::x11::Connection> connection;
    std::unique_ptr<platform::atspi::AtspiAccessibility> ax;
    TestWindow window;
    FakePlatform fake;
    PlatformScope scope{fake};
    platform::QtScreens screens;
    std::unique_ptr<platform::x11::X11WindowStack> windows;
    std::unique_ptr<platform::x11::X11ScreenCapture> capture;
    platform::CaptureFilter filter;
    QSize pixels;
};
