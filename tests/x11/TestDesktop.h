#pragma once
// The desktop most fixtures here start from: the display's connection, a window manager
// (openbox unless told) and the test window up under it, and the wait for a condition
// that runs the fake platform's queued work.
//
//     class Keys : public ::testing::Test, protected TestDesktop {
//         void SetUp() override { ASSERT_NO_FATAL_FAILURE(startDesktop()); ... }
//     };
#include "DesktopFixture.h"
#include "WindowManager.h"
#include "platform/fake/FakePlatform.h"

#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>

// Polls done() as waitFor does, running the fake platform's queued work before each look
// (three seconds unless told). Returns whether it held.
inline bool waitIdle(FakePlatform& fake, const std::function<bool()>& done, int ms = 3000) {
    return waitFor(
        [&] {
            fake.runUntilIdle();
            return done();
        },
        ms);
}

// Counts the mouse presses that reach what it is installed on (a window of ours): the X
// server gives a press to one client only, so a press counted here is not the test window's.
struct PressCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        count += e->type() == QEvent::MouseButtonPress;
        return false;
    }
};

class TestDesktop {
protected:
    explicit TestDesktop(desktop::WindowManager::Kind kind = desktop::WindowManager::Kind::openbox)
        : wm(kind) {}

    // Opens the display, starts the manager and then the test window, failing the test
    // (call it under ASSERT_NO_FATAL_FAILURE) when one of them does not come up.
    void startDesktop() {
        connection = platform::x11::Connection::open();
        ASSERT_TRUE(connection) << "no X display";
        ASSERT_TRUE(wm.start()) << wm.failure().toStdString();
        ASSERT_TRUE(window.start()) << "the test window did not come up";
    }

    std::unique_ptr<platform::x11::Connection> connection;
    desktop::WindowManager wm;
    TestWindow window;
};
