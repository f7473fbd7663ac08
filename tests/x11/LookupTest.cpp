// The element lookup against real programs on a real desktop: the window the window
// manager shows at the point decides where the element comes from, and GTK 4's frames,
// which it gives relative to its window, land where the elements are on screen.
#include "AccessibleTree.h"
#include "LookupDesktop.h"
#include "ToolkitProgram.h"
#include "TwoWindows.h"
#include "session/ElementInfo.h"
#include "session/Overlay.h"
#include "session/WindowList.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <future>
#include <gtest/gtest.h>

namespace {

class Lookup : public ::testing::Test, protected LookupDesktop {
protected:
    void SetUp() override { open(1.0); }

    QList<AXLevel> lookup(QPointF at, qint64 pid) { return tree::lookup(at, pid); }
};

TEST_F(Lookup, DialogElementWinsOverTheWindowBehind) {
    TwoWindows program;
    ASSERT_TRUE(program.start()) << "the two windows did not come up";
    const QPointF onDialog = QRectF(program.dialogButton()).center();
    // The main window is the active one and lies under the dialog's button too.
    QList<AXLevel> chain;
    ASSERT_TRUE(waitFor(
        [&] {
            chain = lookup(onDialog, program.pid());
            return !chain.isEmpty();
        },
        15000))
        << "nothing found over the dialog";
    EXPECT_EQ(chain.first().role, QStringLiteral("button"));
    EXPECT_EQ(chain.first().name, QStringLiteral("Dialog button"));
    EXPECT_EQ(chain.first().frame.toRect(), program.dialogButton());
    for (const AXLevel& level : chain)
        EXPECT_NE(level.name, QStringLiteral("Behind")) << "the covered window's element is in the chain";
}

using tree::find;
using tree::frameOf;

TEST_F(Lookup, Gtk4ButtonIsFoundWhereItIs) {
    Gtk4Demo demo;
    ASSERT_TRUE(demo.start()) << "gtk4-demo is not installed (./build.sh deps installs gtk-4-examples)";
    const std::optional<ScreenWindow> window = demo.window(QStringLiteral("GTK Demo"), 15000);
    ASSERT_TRUE(window) << "the demo's window did not come up";
    ASSERT_NE(window->bounds.topLeft(), QPointF(0, 0)) << "the window manager left the window at the origin";

    // The Close button of its header bar, found through the window under the point.
    const QPointF centre = window->bounds.center();
    platform::AXElementRef close;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto hit = ax->elementAt(ax->applicationElement(demo.pid()), float(centre.x()),
                                           float(centre.y()), window->bounds);
            if (hit.error != platform::AXError::success)
                return false;
            platform::AXElementRef top = hit.element;
            while (ax->attribute(top, QStringLiteral("AXRole")).value.text() != QStringLiteral("AXWindow")) {
                platform::AXElementRef parent =
                    ax->attribute(top, QStringLiteral("AXParent")).value.element();
                if (!parent)
                    return false;
                top = parent;
            }
            close = find(*ax, top, QStringLiteral("AXButton"), QStringLiteral("Close"));
            return close != nullptr;
        },
        15000))
        << "the demo's tree has no Close button";
    const auto frame = frameOf(*ax, close);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(window->bounds.contains(*frame)) << "the button's frame lies outside its window";

    const QPointF onClose = frame->center();
    const QList<AXLevel> chain = lookup(onClose, demo.pid());
    ASSERT_FALSE(chain.isEmpty()) << "nothing found at the Close button";
    EXPECT_EQ(chain.first().role, QStringLiteral("button"));
    EXPECT_EQ(chain.first().name, QStringLiteral("Close"));
    EXPECT_EQ(chain.first().frame, *frame);

    // The highlight as the overlay draws it, for a look by eye.
    {
        desktop::Compositor compositor(false);
        if (compositor.start()) {
            OverlayManager overlay;
            overlay.show();
            OverlayState state;
            state.hover = chain.first();
            state.hoverSteps = int(chain.size());
            state.holding = true;
            state.mouse = onClose;
            overlay.setState(state);
            fake.advance(1.0);
            settle(300);
            desktop::grabScreen(*connection).save(QStringLiteral("/tmp/snagwise-gtk4-highlight.png"));
            overlay.hide(false);
            fake.advance(1.0);
        }
    }

    // Where the frame says the button is, a click closes the window.
    xtest::move(*connection, onClose.toPoint());
    xtest::button(*connection, 1, true);
    xtest::button(*connection, 1, false);
    EXPECT_TRUE(waitFor([&] { return !demo.running(); }, 10000))
        << "the click at the button's frame missed it";
}

} // namespace

namespace {

// Window managers that frame every window in an override-redirect window of their own.
class LookupUnderFramingManagers : public ::testing::TestWithParam<desktop::WindowManager::Kind>,
                                   protected LookupDesktop {
protected:
    LookupUnderFramingManagers() : LookupDesktop(GetParam()) {}

    void SetUp() override { open(1.0); }
};

} // namespace

TEST_P(LookupUnderFramingManagers, PointNamesTheGtkWindowAndAnElementInsideIt) {
    Gtk4Demo demo;
    ASSERT_TRUE(demo.start()) << "gtk4-demo is not installed (./build.sh deps installs gtk-4-examples)";
    const std::optional<ScreenWindow> window = demo.window(QStringLiteral("GTK Demo"), 15000);
    ASSERT_TRUE(window) << "the demo's window never made the window list";
    // The manager's frame bypasses it, yet holds the demo's window.
    xcb_window_t frame = window->id;
    while (desktop::parentOf(*connection, frame) != connection->root() &&
           desktop::parentOf(*connection, frame))
        frame = desktop::parentOf(*connection, frame);
    ASSERT_NE(frame, window->id) << "the manager did not frame the demo";
    const auto attributes = SNAGWISE_XCB_REPLY(connection->get(), get_window_attributes,
                                               xcb_get_window_attributes(connection->get(), frame));
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(attributes->override_redirect) << "this manager's frames are ordinary windows";

    // Off the main thread, as the session looks up: the window at a point inside the
    // demo's, then its element chain there.
    const QPointF inside = window->bounds.center();
    std::optional<ScreenWindow> hit;
    QList<AXLevel> chain;
    ASSERT_TRUE(waitFor(
        [&] {
            auto result = std::async(std::launch::async, [inside] {
                const auto top = WindowList::top(inside);
                QList<AXLevel> levels;
                if (top)
                    levels = ElementInfo::levels(top->pid, inside, top->bounds);
                return std::make_pair(top, levels);
            });
            while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
                QCoreApplication::processEvents();
            std::tie(hit, chain) = result.get();
            return hit && hit->pid == demo.pid() && !chain.isEmpty();
        },
        15000))
        << "no element found in the demo's window";
    EXPECT_EQ(hit->title, QStringLiteral("GTK Demo"));
    EXPECT_TRUE(chain.first().frame.contains(inside)) << "the innermost element is not under the point";
    EXPECT_TRUE(window->bounds.contains(chain.first().frame.center()));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, LookupUnderFramingManagers,
                         ::testing::Values(desktop::WindowManager::Kind::i3,
                                           desktop::WindowManager::Kind::icewm,
                                           desktop::WindowManager::Kind::awesome),
                         [](const auto& info) { return desktop::WindowManager::nameOf(info.param); });
