// Escape during a captured press on a real X server, while other programs hold Escape
// with modifiers as window managers do (openbox and Marco Alt+Escape, awesome
// Super+Escape, Plasma and Xfce Ctrl+Escape). A grab of Escape with any modifiers fails
// whole against any of those, and the session must still see the key.
#include "TestDesktop.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "platform/x11/X11Input.h"
#include "session/Session.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

using platform::x11::Connection;

namespace {

// Another client's passive grab of Escape with one modifier, with the Caps Lock and Num
// Lock variants, as a window manager makes it. Held while the object lives.
class RivalGrab {
public:
    explicit RivalGrab(quint16 (*modifier)(const Connection&)) {
        if (!modifier)
            return;
        connection_ = Connection::open();
        const xcb_keycode_t escape = connection_->keycode(XK_Escape);
        const quint16 mod = modifier(*connection_);
        for (quint16 lock : {quint16(0), quint16(XCB_MOD_MASK_LOCK), connection_->numLockMask(),
                             quint16(XCB_MOD_MASK_LOCK | connection_->numLockMask())}) {
            if (connection_->check(xcb_grab_key_checked(connection_->get(), 1, connection_->root(),
                                                        quint16(mod | lock), escape, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC)))
                failed_ = true;
        }
    }
    bool failed() const { return failed_; }

private:
    std::unique_ptr<Connection> connection_;
    bool failed_ = false;
};

class Escape : public ::testing::Test {
protected:
    void SetUp() override {
        connection = Connection::open();
        ASSERT_TRUE(connection) << "no X display";
        ASSERT_TRUE(window.start()) << "the test window did not come up";
        input = std::make_unique<platform::x11::X11Input>(*connection);
        ASSERT_TRUE(input->available());
        fake.globalInput = input.get();
        fake.hotKeys = input.get();
    }

    // Alt+drag over the test window, Escape (with Alt still down, or released first), then
    // the button's release: the press is cancelled and no comment is made.
    void dragEscapeRelease(SessionController& session, bool altHeld) {
        const int capturesBefore = fake.fakeScreenCapture.captures;
        const QPoint start = window.label().center();
        xtest::move(*connection, start);
        xtest::key(*connection, XK_Alt_L, true);
        ASSERT_TRUE(waitIdle(fake, [&] { return session.holding(); })) << "Alt did not start pointing";
        xtest::button(*connection, 1, true);
        ASSERT_TRUE(waitIdle(fake, [&] { return session.selection().captured(); }))
            << "the press was not captured";
        xtest::move(*connection, start + QPoint(40, 25));
        ASSERT_TRUE(waitIdle(fake, [&] { return session.overlayState().drag.has_value(); })) << "no drag box";
        if (!altHeld)
            xtest::key(*connection, XK_Alt_L, false);
        xtest::tap(*connection, XK_Escape);
        EXPECT_TRUE(waitIdle(fake, [&] { return !session.selection().captured(); }))
            << "Escape did not reach the session";
        EXPECT_FALSE(session.overlayState().drag) << "the drag box stayed";
        xtest::button(*connection, 1, false);
        if (altHeld)
            xtest::key(*connection, XK_Alt_L, false);
        ASSERT_TRUE(waitIdle(fake, [&] { return input->currentFlags() == 0 && !session.holding(); }));
        settle(200);
        fake.runUntilIdle();
        EXPECT_FALSE(session.overlayState().pending) << "the release made a selection";
        EXPECT_EQ(session.card().model(), nullptr) << "a comment card opened";
        EXPECT_EQ(fake.fakeScreenCapture.captures, capturesBefore) << "a picture was taken";
    }

    // Ends the session and lets its panel's motion run out (on the fake clock), so no
    // window of it is left for the tests after.
    void end(SessionController& session) {
        session.end();
        fake.advance(2.0);
        EXPECT_TRUE(waitIdle(fake, [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::none_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); });
        }));
    }

    std::unique_ptr<Connection> connection;
    TestWindow window;
    FakePlatform fake;
    PlatformScope scope{fake};
    std::unique_ptr<platform::x11::X11Input> input;
};

TEST_F(Escape, CancelsTheCapturedPressWhateverOtherProgramsHoldOfIt) {
    struct Case {
        const char* rival;
        quint16 (*modifier)(const Connection&);
    };
    const Case cases[] = {
        {"nothing", nullptr},
        {"Alt+Escape", [](const Connection& c) { return c.altMask(); }},
        {"Super+Escape", [](const Connection& c) { return c.superMask(); }},
        {"Ctrl+Escape", [](const Connection&) { return quint16(XCB_MOD_MASK_CONTROL); }},
    };
    SessionController session;
    ASSERT_TRUE(session.startTap());
    session.start();
    ASSERT_TRUE(session.active());
    for (const Case& c : cases) {
        RivalGrab rival(c.modifier);
        ASSERT_FALSE(rival.failed()) << c.rival;
        for (bool altHeld : {true, false}) {
            SCOPED_TRACE(std::string("another program holds ") + c.rival +
                         (altHeld ? ", Alt still down" : ", Alt released first"));
            dragEscapeRelease(session, altHeld);
        }
    }
    end(session);
}

// Whether another client holds Escape with `modifiers` on the root window: our own grab of
// it is refused.
bool heldElsewhere(const Connection& c, quint16 modifiers) {
    const xcb_keycode_t escape = c.keycode(XK_Escape);
    if (c.check(xcb_grab_key_checked(c.get(), 1, c.root(), modifiers, escape, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC)))
        return true;
    xcb_ungrab_key(c.get(), escape, c.root(), modifiers);
    c.flush();
    return false;
}

// The same under window managers as they come: openbox binds Alt+Escape, awesome
// Super+Escape.
TEST_F(Escape, CancelsTheCapturedPressUnderWindowManagersThatBindIt) {
    const struct {
        desktop::WindowManager::Kind kind;
        const char* name;
        quint16 (*modifier)(const Connection&);
    } managers[] = {
        {desktop::WindowManager::Kind::openbox, "openbox", [](const Connection& c) { return c.altMask(); }},
        {desktop::WindowManager::Kind::awesome, "awesome", [](const Connection& c) { return c.superMask(); }},
    };
    for (const auto& m : managers) {
        SCOPED_TRACE(m.name);
        desktop::WindowManager wm(m.kind);
        ASSERT_TRUE(wm.start()) << wm.failure().toStdString();
        // It binds its keys before it takes in the windows already there; asking earlier
        // would take the binding from it.
        ASSERT_TRUE(waitFor([&] {
            const xcb_window_t parent = desktop::parentOf(*connection, window.windowId());
            return parent != 0 && parent != connection->root();
        })) << m.name
            << " did not frame the test window";
        ASSERT_TRUE(waitFor([&] { return heldElsewhere(*connection, m.modifier(*connection)); }))
            << m.name << " does not bind Escape";
        SessionController session;
        ASSERT_TRUE(session.startTap());
        session.start();
        ASSERT_TRUE(session.active());
        for (bool altHeld : {true, false}) {
            SCOPED_TRACE(altHeld ? "Alt still down" : "Alt released first");
            dragEscapeRelease(session, altHeld);
        }
        end(session);
    }
}

} // namespace
