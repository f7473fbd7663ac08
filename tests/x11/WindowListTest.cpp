// The window list against a real X server: which window wins at a point decides which
// program a comment names. Window managers that frame in override-redirect windows, Tk
// windows without _NET_WM_PID, other programs' menus and our own review panel each once
// let the window behind them win.
#include "session/WindowList.h"
#include "TestDesktop.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/x11/X11Apps.h"
#include "platform/x11/X11Services.h"
#include "platform/x11/X11WindowShapes.h"
#include "platform/x11/X11Windows.h"
#include "session/Coords.h"
#include "session/FloatingPanel.h"
#include "session/ReviewableWindows.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <unistd.h>

using platform::x11::Connection;
using platform::x11::TopLevel;

namespace {

// Windows made by hand on the display, destroyed with the tree.
class Tree {
public:
    explicit Tree(const Connection& c) : c_(c) {}
    ~Tree() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            xcb_destroy_window(c_.get(), *it);
        c_.flush();
    }

    xcb_window_t window(xcb_window_t parent, QRect r, bool overrideRedirect, bool inputOnly = false) {
        const xcb_window_t w = xcb_generate_id(c_.get());
        const quint32 values[] = {overrideRedirect ? 1u : 0u};
        xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, w, parent, qint16(r.x()), qint16(r.y()),
                          quint16(r.width()), quint16(r.height()), 0,
                          inputOnly ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
        made_.push_back(w);
        return w;
    }
    // What a window manager puts on a client it took in.
    void managed(xcb_window_t w) {
        const quint32 state[] = {1, 0}; // NormalState, no icon
        const xcb_atom_t atom = c_.atom("WM_STATE");
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, w, atom, atom, 32, 2, state);
    }
    void typed(xcb_window_t w, const char* type) {
        const xcb_atom_t value = c_.atom(type);
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, w, c_.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                            32, 1, &value);
    }
    void classed(xcb_window_t w, const QByteArray& instanceAndClass) {
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            quint32(instanceAndClass.size()), instanceAndClass.constData());
    }
    void map(xcb_window_t w) { xcb_map_window(c_.get(), w); }

private:
    const Connection& c_;
    std::vector<xcb_window_t> made_;
};

std::optional<TopLevel> listed(const Connection& c, xcb_window_t frame) {
    for (const TopLevel& t : platform::x11::topLevels(c))
        if (t.frame == frame)
            return t;
    return std::nullopt;
}

} // namespace

// Without a window manager, trees as window managers build them: i3, icewm and awesome
// frame in override-redirect windows, openbox and xfwm4 in ordinary ones.
TEST(WindowTree, ARootChildIsUnmanagedOnlyWhenItHoldsNoManagedClient) {
    auto c = Connection::open();
    ASSERT_TRUE(c) << "no X display";
    const xcb_screen_t* s = c->screen();
    const QRect screen(0, 0, s->width_in_pixels, s->height_in_pixels);
    enum class Shape { orFrame, orFrameDeep, frame, bareOr, fullScreenOr, orTooltip, orInputOnly, plain };
    struct Case {
        const char* what;
        Shape shape;
        bool inList;
        qint64 layer;
        bool popup;
    };
    const Case cases[] = {
        {"override-redirect frame holding a managed client", Shape::orFrame, true, 0, false},
        {"override-redirect frame, client two levels down", Shape::orFrameDeep, true, 0, false},
        {"ordinary frame holding a managed client", Shape::frame, true, 0, false},
        {"bare override-redirect window: a menu", Shape::bareOr, true, 8, true},
        {"override-redirect window over the whole screen", Shape::fullScreenOr, true, 101, false},
        {"override-redirect tooltip", Shape::orTooltip, true, 101, false},
        {"input-only override-redirect window", Shape::orInputOnly, false, 0, false},
        {"plain window, no window manager", Shape::plain, true, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Tree tree(*c);
        const QRect area(300, 200, 320, 240);
        xcb_window_t root = 0, client = 0;
        switch (k.shape) {
        case Shape::orFrame:
        case Shape::frame:
            root = tree.window(c->root(), area, k.shape == Shape::orFrame);
            client = tree.window(root, QRect(2, 20, 316, 218), false);
            tree.managed(client);
            break;
        case Shape::orFrameDeep: {
            root = tree.window(c->root(), area, true);
            const xcb_window_t decoration = tree.window(root, QRect(0, 0, 320, 240), false);
            client = tree.window(decoration, QRect(2, 20, 316, 218), false);
            tree.managed(client);
            tree.map(decoration);
            break;
        }
        case Shape::bareOr:
            root = client = tree.window(c->root(), area, true);
            break;
        case Shape::fullScreenOr:
            root = client = tree.window(c->root(), screen, true);
            break;
        case Shape::orTooltip:
            root = client = tree.window(c->root(), area, true);
            tree.typed(root, "_NET_WM_WINDOW_TYPE_TOOLTIP");
            break;
        case Shape::orInputOnly:
            root = client = tree.window(c->root(), area, true, true);
            break;
        case Shape::plain:
            root = client = tree.window(c->root(), area, false);
            break;
        }
        tree.classed(client, QByteArray("fixture\0Fixture\0", 16));
        if (client != root)
            tree.map(client);
        tree.map(root);
        c->flush();
        std::optional<TopLevel> found;
        const bool appeared =
            waitFor([&] { return (found = listed(*c, root)).has_value(); }, k.inList ? 3000 : 300);
        ASSERT_EQ(appeared, k.inList);
        if (!found)
            continue;
        EXPECT_EQ(found->window, client);
        EXPECT_EQ(found->layer, k.layer);
        EXPECT_EQ(found->popup, k.popup);
        EXPECT_EQ(found->pixels, k.shape == Shape::fullScreenOr ? screen : area);
        // No _NET_WM_PID on any of them: the X server says whose they are, and the class
        // names the program.
        EXPECT_EQ(found->pid, qint64(::getpid()));
        EXPECT_EQ(found->className, QStringLiteral("Fixture"));
    }
}

namespace {

// A Tk program (wish): Tk sets no _NET_WM_PID. It reads commands on its standard input;
// `show` maps a window (the main window "." or a new toplevel) and waits until Tk saw it
// on screen.
class Wish {
public:
    bool start() {
        if (QStandardPaths::findExecutable(QStringLiteral("wish")).isEmpty())
            return false;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("wish"), {});
        if (!process_.waitForStarted(5000))
            return false;
        send("wm withdraw .\n"
             "proc show {w title geometry override} {\n"
             "  if {$w ne \".\"} { toplevel $w }\n"
             "  $w configure -background #3050e0\n"
             "  wm title $w $title\n"
             "  wm overrideredirect $w $override\n"
             "  wm geometry $w $geometry\n"
             "  wm deiconify $w\n"
             "  tkwait visibility $w\n"
             "  puts ready\n"
             "  flush stdout\n"
             "}\n");
        return true;
    }
    ~Wish() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    bool show(const QString& path, const QString& title, const QRect& r, bool overrideRedirect) {
        send(QStringLiteral("show %1 {%2} %3x%4+%5+%6 %7\n")
                 .arg(path, title)
                 .arg(r.width())
                 .arg(r.height())
                 .arg(r.x())
                 .arg(r.y())
                 .arg(overrideRedirect ? 1 : 0)
                 .toUtf8());
        return waitFor(
            [&] {
                buffer_ += process_.readAllStandardOutput();
                const int end = buffer_.indexOf('\n');
                if (end < 0)
                    return false;
                buffer_.remove(0, end + 1);
                return true;
            },
            10000);
    }
    qint64 pid() const { return process_.processId(); }

private:
    void send(const QByteArray& commands) {
        process_.write(commands);
        process_.waitForBytesWritten(2000);
    }
    QProcess process_;
    QByteArray buffer_;
};

// A desktop under openbox with our Qt test window, the window list as the session reads it
// and the names of programs as the program finds them.
class WindowListOnDesktop : public ::testing::Test, protected TestDesktop {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        windows = std::make_unique<platform::x11::X11WindowStack>(*connection);
        platform::x11::attachDisplay(workspace, *connection);
        fake.windowStack = windows.get();
        fake.workspace = &workspace;
        fake.fakeEnv.setPid(QCoreApplication::applicationPid());
        const xcb_screen_t* s = connection->screen();
        screen = QRect(0, 0, s->width_in_pixels, s->height_in_pixels);
        fake.fakeScreens.list = {platform::Display{1, QRectF(screen), QRectF(screen), 1}};
    }

    // The window that wins at a point once the desktop has caught up with `expected`.
    std::optional<ScreenWindow> topAt(QPoint at, const std::function<bool(const ScreenWindow&)>& expected) {
        std::optional<ScreenWindow> hit;
        waitFor([&] {
            hit = WindowList::top(QPointF(at) + QPointF(0.5, 0.5));
            return hit && expected(*hit);
        });
        return hit;
    }

    platform::LinuxWorkspace workspace;
    FakePlatform fake;
    PlatformScope scope{fake};
    std::unique_ptr<platform::x11::X11WindowStack> windows;
    QRect screen;
};

} // namespace

TEST_F(WindowListOnDesktop, TkWindowWithoutNetWmPidCoversTheWindowBehindIt) {
    Wish tk;
    ASSERT_TRUE(tk.start()) << "wish is not installed (./build.sh deps installs tk)";
    const QRect over(window.window().topLeft() + QPoint(40, 40), QSize(240, 160));
    ASSERT_TRUE(tk.show(QStringLiteral("."), QStringLiteral("Tk fixture"), over, false))
        << "the Tk window never showed";

    const QPoint inside = window.window().topLeft() + QPoint(120, 120);
    const auto hit = topAt(inside, [&](const ScreenWindow& w) { return w.pid != window.pid(); });
    ASSERT_TRUE(hit);
    EXPECT_NE(hit->pid, window.pid()) << "the Qt window behind the Tk window won";
    EXPECT_FALSE(connection->property(hit->id, connection->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1))
        << "Tk set _NET_WM_PID: this window shows nothing";
    EXPECT_EQ(hit->pid, tk.pid()) << "the X server's client ids give the program";
    EXPECT_EQ(hit->title, QStringLiteral("Tk fixture"));
    // Named after its class, as the program names windows it has no desktop entry for.
    EXPECT_EQ(hit->appName, QStringLiteral("Wish"));
    // Outside the Tk window the Qt window still wins.
    const auto beside = topAt(window.window().bottomRight() - QPoint(10, 10),
                              [&](const ScreenWindow& w) { return w.pid == window.pid(); });
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->pid, window.pid());
}

TEST_F(WindowListOnDesktop, AnotherProgramsMenuWinsAtItsPointButNotOneOverTheWholeScreen) {
    Wish tk;
    ASSERT_TRUE(tk.start()) << "wish is not installed (./build.sh deps installs tk)";
    // A cover over the whole screen first, then a menu-sized popup above it, both
    // bypassing the window manager.
    ASSERT_TRUE(tk.show(QStringLiteral(".cover"), QStringLiteral("Cover"), screen, true));
    const QRect menu(window.window().topLeft() + QPoint(30, 30), QSize(140, 90));
    ASSERT_TRUE(tk.show(QStringLiteral(".menu"), QStringLiteral("Menu"), menu, true));

    const auto onMenu = topAt(menu.center(), [&](const ScreenWindow& w) { return w.pid == tk.pid(); });
    ASSERT_TRUE(onMenu);
    EXPECT_EQ(onMenu->pid, tk.pid()) << "the window under the menu won";
    EXPECT_EQ(onMenu->bounds, QRectF(menu));
    const auto beside = topAt(window.window().bottomRight() - QPoint(10, 10),
                              [&](const ScreenWindow& w) { return w.pid == window.pid(); });
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->pid, window.pid()) << "a window over the whole screen won";
    // Neither is what bringing the program forward picks.
    for (const TopLevel& t : platform::x11::topLevels(*connection))
        if (t.pid == tk.pid()) {
            SCOPED_TRACE(t.pixels.width());
            EXPECT_EQ(t.layer, t.pixels == screen ? 101 : 8);
            EXPECT_EQ(t.popup, t.pixels != screen);
        }
}

// Every panel made, the first and those after it, is typed as the desktop's window and
// carries picom's and compton's switch for no shadow, before anything is drawn in it.
TEST_F(WindowListOnDesktop, EveryPanelIsMarkedForNoCompositorShadow) {
    auto shapesConnection = Connection::open();
    platform::x11::X11WindowShapes shapes(*shapesConnection, fake.fakeScheduler);
    fake.windowShapes = &shapes;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        FloatingPanel panel(26);
        const auto id = quint32(panel.winId());
        const auto type = connection->property(id, connection->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 1);
        ASSERT_TRUE(type && type->size() == 4);
        EXPECT_EQ(*reinterpret_cast<const quint32*>(type->constData()),
                  connection->atom("_NET_WM_WINDOW_TYPE_DESKTOP"));
        const auto shadow =
            connection->property(id, connection->atom("_COMPTON_SHADOW"), XCB_ATOM_CARDINAL, 1);
        ASSERT_TRUE(shadow && shadow->size() == 4);
        EXPECT_EQ(*reinterpret_cast<const quint32*>(shadow->constData()), 0u);
    }
}

TEST_F(WindowListOnDesktop, ReviewPanelWinsAtItsPointWhileListed) {
    auto shapesConnection = Connection::open();
    platform::x11::X11WindowShapes shapes(*shapesConnection, fake.fakeScheduler);
    fake.windowShapes = &shapes;
    FloatingPanel panel(26);
    auto* content = new QWidget(panel.shell());
    content->setStyleSheet(QStringLiteral("background: #3050e0"));
    content->show();
    const QRect shell(window.window().center() - QPoint(100, 50), QSize(200, 100));
    panel.setFrame(Coords::appKit(QRectF(shell)), true);
    panel.orderFrontRegardless();
    const auto id = quint32(panel.winId());
    ASSERT_TRUE(waitFor([&] { return listed(*connection, id).has_value(); }));
    // Typed as the desktop's own window, so no compositor draws a shadow under it.
    const auto type = connection->property(id, connection->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 1);
    ASSERT_TRUE(type && type->size() == 4);
    ASSERT_EQ(*reinterpret_cast<const quint32*>(type->constData()),
              connection->atom("_NET_WM_WINDOW_TYPE_DESKTOP"));

    ReviewableWindows::setMarkedOnly(id, true);
    const auto onPanel = topAt(shell.center(), [&](const ScreenWindow& w) { return w.id == id; });
    ReviewableWindows::setMarkedOnly(id, false);
    ASSERT_TRUE(onPanel);
    EXPECT_EQ(onPanel->id, id) << "the window behind the review panel won";
    EXPECT_EQ(onPanel->pid, QCoreApplication::applicationPid());
    // Out of the set (the panel is the pill, or hidden) it is never in the list.
    const auto unlisted = topAt(shell.center(), [&](const ScreenWindow& w) { return w.pid == window.pid(); });
    ASSERT_TRUE(unlisted);
    EXPECT_EQ(unlisted->pid, window.pid());
}
