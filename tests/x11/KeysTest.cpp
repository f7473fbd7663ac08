// The session's keys on a real X server: the global shortcuts hold the keyboard while
// they are down, and the hold key, the double-tap and the clicks must come out of that
// matching what the server says.
#include "TestDesktop.h"
#include "core/Settings.h"
#include "platform/KeyCodes.h"
#include "platform/fake/FakePlatform.h"
#include "platform/x11/X11Input.h"
#include "session/HotKey.h"
#include "session/InputTap.h"
#include "session/Session.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

using platform::InputEvent;

namespace {

QString keyName(quint32 sym) {
    if (sym == XK_Control_L)
        return QStringLiteral("Ctrl");
    if (sym == XK_Alt_L)
        return QStringLiteral("Alt");
    if (sym == XK_Super_L)
        return QStringLiteral("Super");
    return QStringLiteral("S");
}

// The session as the program runs it, on the real input backend: the tap, the hold key
// and the review shortcut, which opens the review panel as the tray program does.
class Keys : public ::testing::Test, protected TestDesktop {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        input = std::make_unique<platform::x11::X11Input>(*connection);
        ASSERT_TRUE(input->available());
        fake.globalInput = input.get();
        fake.hotKeys = input.get();
        // What the tap reports, as the session sees it. Installed before the session's
        // tap, it sits behind it in the chain: a press it sees was not swallowed.
        const quint64 mask = InputEvent::maskBit(InputEvent::Type::flagsChanged) |
                             InputEvent::maskBit(InputEvent::Type::leftMouseDown);
        observer = input->install(mask, [this](const InputEvent& e) {
            if (e.type == InputEvent::Type::flagsChanged)
                tapFlags = e.flags;
            else
                ++passedPresses;
            return false;
        });
    }
    void TearDown() override {
        if (input && observer)
            input->remove(observer);
    }

    void key(quint32 sym, bool down) { xtest::key(*connection, sym, down); }

    // A plain click on the test window; true when the session let it pass.
    bool clickPasses() {
        const int before = passedPresses;
        xtest::move(*connection, window.label().center());
        xtest::button(*connection, 1, true);
        xtest::button(*connection, 1, false);
        return waitIdle(
            fake, [&] { return passedPresses > before; }, 1500);
    }

    FakePlatform fake;
    PlatformScope scope{fake};
    std::unique_ptr<platform::x11::X11Input> input;
    platform::GlobalInput::Id observer = 0;
    quint64 tapFlags = 0;
    int passedPresses = 0;
};

TEST_F(Keys, ReviewShortcutReleasedInAnyOrderLeavesNoKeyDown) {
    SessionController session;
    ASSERT_TRUE(session.startTap());
    session.start();
    ASSERT_TRUE(session.active());
    int reviews = 0;
    HotKey review(Prefs::shared().reviewShortcut().value_or(Prefs::defaultReviewShortcut), [&] {
        ++reviews;
        if (!session.panelExpanded())
            session.prepareReview();
        session.showPanel(true); // the panel comes up while the shortcut still holds the keyboard
    });

    QList<quint32> order{XK_Control_L, XK_Alt_L, XK_Super_L, XK_s};
    std::sort(order.begin(), order.end());
    do {
        QStringList names;
        for (quint32 k : order)
            names << keyName(k);
        SCOPED_TRACE(("released " + names.join(QStringLiteral(", "))).toStdString());
        const int before = reviews;
        for (quint32 k : {XK_Control_L, XK_Alt_L, XK_Super_L}) {
            key(k, true);
        }
        ASSERT_TRUE(waitIdle(fake, [&] { return session.holding(); })) << "Alt went down with the others";
        key(XK_s, true);
        ASSERT_TRUE(waitIdle(fake, [&] { return reviews == before + 1; })) << "the shortcut did not act";
        for (quint32 k : order)
            key(k, false);
        EXPECT_TRUE(waitIdle(fake, [&] { return !session.holding() && tapFlags == 0; }))
            << "still held: tap flags 0x" << std::hex << tapFlags << ", the server's 0x"
            << input->currentFlags();
        EXPECT_EQ(input->currentFlags(), 0u);
        EXPECT_TRUE(clickPasses()) << "a plain click after the shortcut was swallowed";
        EXPECT_FALSE(session.overlayState().pending) << "the click opened a comment card";
    } while (std::next_permutation(order.begin(), order.end()));

    // The double-tap still ends the session: no modifier is left in the way.
    key(XK_Super_L, true);
    key(XK_Super_L, false);
    key(XK_Super_L, true);
    key(XK_Super_L, false);
    EXPECT_TRUE(waitIdle(fake, [&] { return !session.active(); }))
        << "the double-tap of Super no longer works";
    // The panel goes away before the session is destroyed, as when the program quits.
    session.panels().hidePanel();
    fake.advance(2.0); // its motion runs on the fake clock
    EXPECT_TRUE(waitIdle(fake, [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::none_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); });
    }));
}

TEST_F(Keys, HeldShortcutActsOncePerPress) {
    // Auto-repeat on, as on a desktop ("xset r on").
    const quint32 on = XCB_AUTO_REPEAT_MODE_ON;
    xcb_change_keyboard_control(connection->get(), XCB_KB_AUTO_REPEAT_MODE, &on);
    connection->flush();

    int toggles = 0;
    HotKey start(Prefs::defaultStartShortcut, [&] { ++toggles; });
    auto press = [&] {
        for (quint32 k : {XK_Control_L, XK_Alt_L, XK_Super_L, XK_f})
            key(k, true);
    };
    auto release = [&] {
        for (quint32 k : {XK_f, XK_Super_L, XK_Alt_L, XK_Control_L})
            key(k, false);
    };
    press();
    ASSERT_TRUE(waitIdle(fake, [&] { return toggles == 1; }));
    // Held for two seconds: the server repeats F many times over (its delay is well
    // under a second).
    settle(2000);
    release();
    ASSERT_TRUE(waitIdle(fake, [&] { return input->currentFlags() == 0; }));
    fake.runUntilIdle();
    EXPECT_EQ(toggles, 1) << "auto-repeat fired the shortcut again";

    // A second press after a person's pause is a second action.
    settle(100);
    press();
    settle(100);
    release();
    EXPECT_TRUE(waitIdle(fake, [&] { return toggles == 2; }));
    settle(200);
    fake.runUntilIdle();
    EXPECT_EQ(toggles, 2);
}

} // namespace
