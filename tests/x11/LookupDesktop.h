#pragma once
// The desktop the element lookup reads in these tests: the display's connection, a window
// manager (openbox unless told), the real accessibility bus and window list behind the
// fake platform, and the screen in points at the scale asked for; on an X server of its
// own when the screen asked for is not the shared one's.
//
//     class Lookup : public ::testing::Test, protected LookupDesktop {
//         void SetUp() override { open(1.0); }
//     };
#include "DesktopFixture.h"
#include "WindowManager.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/fake/FakePlatform.h"
#include "platform/x11/X11Services.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>

// An X server of its own for a test that needs a screen the shared one is not: started
// with the size asked for, made the display of this process (and so of every program the
// test starts) until it goes.
class PrivateDisplay {
public:
    bool start(const QString& screen) {
        previous_ = qgetenv("DISPLAY");
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // -displayfd 1: the server picks a free display and writes its number to stdout.
        process_.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!process_.waitForStarted(5000))
            return false;
        QByteArray number;
        if (!waitFor(
                [&] {
                    number += process_.readAllStandardOutput();
                    return number.contains('\n') || process_.state() == QProcess::NotRunning;
                },
                10000) ||
            !number.contains('\n'))
            return false;
        qputenv("DISPLAY", ":" + number.trimmed());
        return true;
    }
    ~PrivateDisplay() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
        if (!previous_.isNull())
            qputenv("DISPLAY", previous_);
    }

private:
    QProcess process_;
    QByteArray previous_;
};

// The X resource a desktop at twice the scale publishes: toolkits size their text by it.
inline void setResources(const platform::x11::Connection& c, const QByteArray& resources) {
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, c.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING,
                        8, quint32(resources.size()), resources.constData());
    c.flush();
}

class LookupDesktop {
protected:
    explicit LookupDesktop(desktop::WindowManager::Kind kind = desktop::WindowManager::Kind::openbox)
        : wm(kind) {}

    // The desktop at the scale (device pixels a point): on a display of the screen's size
    // ("3840x2160x24") when one is given. Fails the test (call it under
    // ASSERT_NO_FATAL_FAILURE) when a part of it does not come up.
    void open(double scale, const QString& screen = {}) {
        if (!screen.isEmpty()) {
            ASSERT_TRUE(display.start(screen)) << "Xvfb did not start at " << screen.toStdString();
        }
        connection = platform::x11::Connection::open();
        ASSERT_TRUE(connection) << "no X display";
        connection->setScale(scale);
        if (scale != 1.0)
            setResources(*connection, "Xft.dpi:\t" + QByteArray::number(int(96 * scale)) + "\n");
        ASSERT_TRUE(wm.start()) << wm.failure().toStdString();
        ax = platform::atspi::AtspiAccessibility::open(scale);
        ASSERT_TRUE(ax) << "the accessibility bus does not answer";
        windows = std::make_unique<platform::x11::X11WindowStack>(*connection);
        fake.accessibility = ax.get();
        fake.windowStack = windows.get();
        const QSizeF points =
            QSizeF(connection->screen()->width_in_pixels, connection->screen()->height_in_pixels) / scale;
        fake.fakeScreens.list = {
            platform::Display{1, QRectF(QPointF(), points), QRectF(QPointF(), points), scale}};
    }

    PrivateDisplay display;
    std::unique_ptr<platform::x11::Connection> connection;
    desktop::WindowManager wm;
    FakePlatform fake;
    PlatformScope scope{fake};
    std::unique_ptr<platform::atspi::AtspiAccessibility> ax;
    std::unique_ptr<platform::x11::X11WindowStack> windows;
};
