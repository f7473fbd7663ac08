// The comment card on a real desktop, under each window manager, with and without a
// compositor: the card takes the keyboard as it opens, stays above the overlay and takes
// the clicks on what it draws, for every card of a session, also one opened at once after
// the last hid; each card's window goes after its hide.
#include "TestDesktop.h"
#include "platform/fake/FakePlatform.h"
#include "platform/x11/X11WindowShapes.h"
#include "session/CommentCard.h"
#include "session/Overlay.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <gtest/gtest.h>

using desktop::WindowManager;

namespace {

bool viewable(const platform::x11::Connection& c, xcb_window_t window) {
    const auto a =
        SNAGWISE_XCB_REPLY(c.get(), get_window_attributes, xcb_get_window_attributes(c.get(), window));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_window_t inputFocus(const platform::x11::Connection& c) {
    const auto f = SNAGWISE_XCB_REPLY(c.get(), get_input_focus, xcb_get_input_focus(c.get()));
    return f ? f->focus : XCB_NONE;
}

// Where a child of the root stands among its siblings, bottom first; -1 when it is none.
int stackingIndex(const platform::x11::Connection& c, xcb_window_t window) {
    const auto tree = SNAGWISE_XCB_REPLY(c.get(), query_tree, xcb_query_tree(c.get(), c.root()));
    if (!tree)
        return -1;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        if (children[i] == window)
            return i;
    return -1;
}

class CardWindow : public ::testing::TestWithParam<WindowManager::Kind>, protected TestDesktop {
protected:
    CardWindow() : TestDesktop(GetParam()) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        const xcb_screen_t* s = connection->screen();
        const QRectF screen(0, 0, s->width_in_pixels, s->height_in_pixels);
        fake.fakeScreens.list = {platform::Display{1, screen, screen, 1}};
        shapesConnection = platform::x11::Connection::open();
        x11Shapes = std::make_unique<platform::x11::X11WindowShapes>(*shapesConnection, fake.fakeScheduler);
        fake.windowShapes = x11Shapes.get();
    }

    // The card's motion played to its end on the fake clock, frame by frame.
    void playMotion(FloatingPanel* panel) {
        for (int frame = 0; frame < 120 && panel->motion(); ++frame) {
            fake.advance(1.0 / 60);
            QCoreApplication::processEvents();
        }
    }

    FakePlatform fake;
    PlatformScope scope{fake};
    std::unique_ptr<platform::x11::Connection> shapesConnection;
    std::unique_ptr<platform::x11::X11WindowShapes> x11Shapes;
};

} // namespace

TEST_P(CardWindow, EveryCardOfASessionTakesTheKeyboardAndItsClicksAboveTheOverlay) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        desktop::Compositor cm;
        if (composited) {
            ASSERT_TRUE(cm.start()) << cm.failure().toStdString();
        }
        x11Shapes->refresh();
        OverlayManager overlay;
        overlay.show();
        ASSERT_FALSE(overlay.windows().isEmpty());
        const auto overlayId = xcb_window_t(overlay.windows().first().window->winId());
        ASSERT_TRUE(waitIdle(fake, [&] { return viewable(*connection, overlayId); }));

        CardController cards;
        QStringList saved;
        QPointer<FloatingPanel> last;
        // The card lies over the test window. The second card is the taller (it has a place
        // line): it takes clicks down to its bottom.
        const QRectF near(window.window().left() - 10, window.window().top() + 20, 4, 4);
        // Opened after a pause (the desktop has taken the keyboard back from the hidden
        // window), or at once after the last card hid, while Qt may still have the hidden
        // window as the focused one.
        const struct {
            const char* what;
            QString place;
            quint32 key;
            QString typed;
            bool atOnce;
        } cases[] = {{"the first card", QString(), XK_s, QStringLiteral("s"), false},
                     {"the next card", QStringLiteral("Mail \u00b7 Inbox"), XK_f, QStringLiteral("f"), false},
                     {"a card opened at once", QString(), XK_f, QStringLiteral("f"), true},
                     {"the one after", QString(), XK_s, QStringLiteral("s"), false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            if (!c.atOnce) {
                ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == nullptr; }));
            }
            auto* model = new CardModel(1, {}, c.place, false);
            model->onSave = [&](const QString& text) {
                saved << text;
                cards.close();
            };
            cards.open(model, near);
            FloatingPanel* panel = cards.panel();
            ASSERT_NE(panel, nullptr);
            last = panel;
            const auto id = xcb_window_t(panel->winId());
            ASSERT_TRUE(waitFor([&] { return viewable(*connection, id); }));
            // Typed while the card still grows, once the server gives it the keyboard:
            // the key lands in its field.
            ASSERT_TRUE(waitFor([&] { return inputFocus(*connection) == id; }))
                << "the card never took the keyboard";
            xtest::tap(*connection, c.key);
            EXPECT_TRUE(waitFor([&] { return model->text() == c.typed; }, 1000))
                << "the field holds \"" << model->text().toStdString() << "\"";
            EXPECT_NE(panel->motion(), nullptr);
            playMotion(panel);
            ASSERT_EQ(panel->motion(), nullptr);
            EXPECT_EQ(panel->focusWidget(), cards.view()->textView());
            EXPECT_GT(stackingIndex(*connection, id), stackingIndex(*connection, overlayId))
                << "the card is below the overlay";

            // A press near the card's bottom edge is the card's, not the window's below.
            PressCounter onCard;
            panel->windowHandle()->installEventFilter(&onCard);
            const QRect drawn = panel->drawnRect();
            ASSERT_TRUE(window.window().contains(drawn));
            const int before = window.presses();
            xtest::move(*connection, QPoint(drawn.left() + 230, drawn.bottom() - 4));
            xtest::button(*connection, 1, true);
            xtest::button(*connection, 1, false);
            EXPECT_TRUE(waitIdle(fake, [&] { return onCard.count > 0 || window.presses() > before; }));
            EXPECT_EQ(onCard.count, 1);
            EXPECT_EQ(window.presses(), before) << "the press went through the card";
            panel->windowHandle()->removeEventFilter(&onCard);

            // The press kept the keyboard in the card: Return saves and the card hides.
            xtest::tap(*connection, keysym(keycodes::returnKey));
            ASSERT_TRUE(waitIdle(fake, [&] { return saved.size() == int(&c - cases) + 1; }));
            EXPECT_EQ(saved.last(), c.typed);
            playMotion(panel);
            EXPECT_TRUE(waitIdle(fake, [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !last;
            })) << "the card's window outlived its hide";
        }
        overlay.hide(false);
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, CardWindow,
                         ::testing::Values(WindowManager::Kind::openbox, WindowManager::Kind::xfwm4),
                         [](const auto& info) {
                             return info.param == WindowManager::Kind::openbox ? "openbox" : "xfwm4";
                         });
