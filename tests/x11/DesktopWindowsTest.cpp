// Our own windows on a real desktop: a window manager that frames what it manages, and a
// compositor that comes and goes. The overlay and the floating panels must let every
// click they do not draw under reach the program below, and must never blacken or
// darken the screen around what they draw.
#include "TestDesktop.h"
#include "platform/fake/FakePlatform.h"
#include "platform/x11/X11WindowShapes.h"
#include "session/Coords.h"
#include "session/FloatingPanel.h"
#include "session/Motion.h"
#include "session/Overlay.h"
#include "style/Theme.h"

#include <QAbstractNativeEventFilter>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <xcb/shape.h>

using desktop::WindowManager;

namespace {

struct Placement {
    xcb_window_t parent = 0;
    bool overrideRedirect = false;
    bool viewable = false;
};

Placement placementOf(const platform::x11::Connection& c, xcb_window_t window) {
    Placement out;
    if (const auto tree = SNAGWISE_XCB_REPLY(c.get(), query_tree, xcb_query_tree(c.get(), window)))
        out.parent = tree->parent;
    if (const auto a =
            SNAGWISE_XCB_REPLY(c.get(), get_window_attributes, xcb_get_window_attributes(c.get(), window))) {
        out.overrideRedirect = a->override_redirect;
        out.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    return out;
}

// Whether the window's bounding shape was set (it shows only part of itself).
bool boundingShaped(const platform::x11::Connection& c, xcb_window_t window) {
    const auto r = SNAGWISE_XCB_REPLY(c.get(), shape_query_extents, xcb_shape_query_extents(c.get(), window));
    return r && r->bounding_shaped;
}

// Whether a point of the window (its own pixels) lies inside its bounding shape, as the
// X server has it.
bool shapeHolds(const platform::x11::Connection& c, xcb_window_t window, QPoint point) {
    const auto r = SNAGWISE_XCB_REPLY(c.get(), shape_get_rectangles,
                                      xcb_shape_get_rectangles(c.get(), window, XCB_SHAPE_SK_BOUNDING));
    if (!r)
        return false;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r.get()); ++i)
        if (QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height).contains(point))
            return true;
    return false;
}

// The window's bounding shape as the X server holds it, in the window's own pixels.
QRegion boundingShape(const platform::x11::Connection& c, xcb_window_t window) {
    const auto r = SNAGWISE_XCB_REPLY(c.get(), shape_get_rectangles,
                                      xcb_shape_get_rectangles(c.get(), window, XCB_SHAPE_SK_BOUNDING));
    QRegion region;
    if (!r)
        return region;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r.get()); ++i)
        region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    return region;
}

void savePicture(const QImage& image, const char* name) {
    const QString dir = qEnvironmentVariable("SNAGWISE_RENDER_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(QString::fromLatin1(name)));
}

// The points of a picture (screen coordinates) that differ from another picture of the
// same area, outside the given rectangles.
int changedOutside(const QImage& before, const QImage& after, const QList<QRect>& allowed) {
    int changed = 0;
    for (int y = 0; y < before.height(); y += 3)
        for (int x = 0; x < before.width(); x += 3) {
            const QPoint p(x, y);
            if (std::any_of(allowed.begin(), allowed.end(), [&](const QRect& r) { return r.contains(p); }))
                continue;
            if (before.pixel(p) != after.pixel(p) && ++changed <= 10)
                ADD_FAILURE() << "changed at " << x << "," << y << " from " << std::hex << before.pixel(p)
                              << " to " << after.pixel(p) << std::dec;
        }
    return changed;
}

// What both fixtures below give their tests once the desktop is up: the fake platform,
// told the screen's size and to draw without motion, with our windows' real shapes (on a
// connection of their own), and a look at what the screen shows.
class OwnWindows {
protected:
    void useRealShapes(const platform::x11::Connection& display) {
        display_ = &display;
        const xcb_screen_t* s = display.screen();
        const QRectF screen(0, 0, s->width_in_pixels, s->height_in_pixels);
        fake.fakeScreens.list = {platform::Display{1, screen, screen, 1}};
        fake.fakeWorkspace.reduceMotionOn = true; // the highlight is drawn where it ends at once
        shapesConnection = platform::x11::Connection::open();
        x11Shapes = std::make_unique<platform::x11::X11WindowShapes>(*shapesConnection, fake.fakeScheduler);
        fake.windowShapes = x11Shapes.get();
    }

    // Lets the X server, the window manager and the compositor catch up with what was
    // drawn: the screen shows `colour` at `point`.
    bool shows(QPoint point, QRgb colour, int ms = 5000) {
        return waitIdle(
            fake,
            [&] {
                const QImage px = desktop::grabScreen(*display_, QRect(point, QSize(1, 1)));
                return !px.isNull() && (px.pixel(0, 0) & 0xffffff) == (colour & 0xffffff);
            },
            ms);
    }

    // What our windows sent on the toolkit's own connection (paintings, shapes) is through
    // the X server: a look at the screen on the test's connection comes after it. Requests
    // of two connections are taken in no set order, so without this a busy server can show
    // a frame that is already drawn and shaped as the one before.
    static void toolkitThrough() {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (xcb_connection_t* c = x11 ? x11->connection() : nullptr)
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    FakePlatform fake;
    PlatformScope scope{fake};
    std::unique_ptr<platform::x11::Connection> shapesConnection;
    std::unique_ptr<platform::x11::X11WindowShapes> x11Shapes;

private:
    const platform::x11::Connection* display_ = nullptr;
};

class DesktopWindows : public ::testing::TestWithParam<WindowManager::Kind>,
                       protected TestDesktop,
                       protected OwnWindows {
protected:
    DesktopWindows() : TestDesktop(GetParam()) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        useRealShapes(*connection);
    }

    // Clicks at a point as a person would, and says whether the test window got it.
    bool clickReachesTestWindow(QPoint at) {
        const int before = window.presses();
        xtest::move(*connection, at);
        xtest::button(*connection, 1, true);
        xtest::button(*connection, 1, false);
        return waitFor([&] { return window.presses() > before; }, 1500);
    }

    // Starts a compositor when the case asks for one, and lets our windows' shapes see it.
    void compose(desktop::Compositor& cm, bool composited) {
        if (composited) {
            ASSERT_TRUE(cm.start()) << cm.failure().toStdString();
        }
        x11Shapes->refresh();
    }

    // Gives a panel one content view, solid blue, filling its shell.
    static void fillBlue(FloatingPanel& panel) {
        auto* content = new QWidget(panel.shell());
        content->setStyleSheet(QStringLiteral("background: #3050e0"));
        content->show();
    }

    // The screen once it has stopped changing (a compositor that just started paints the
    // whole screen anew on its own time).
    QImage settledGrab(const QRect& area) {
        QImage last;
        int same = 0;
        waitFor([&] {
            fake.runUntilIdle();
            QImage now = desktop::grabScreen(*connection, area);
            same = now == last ? same + 1 : 0;
            last = std::move(now);
            QThread::msleep(20);
            return same >= 3;
        });
        return last;
    }
};

// A highlight over the test window's button: what the session shows while pointing.
OverlayState highlighting(const QRect& element) {
    OverlayState state;
    AXLevel level;
    level.frame = QRectF(element);
    level.role = QStringLiteral("button");
    level.name = QStringLiteral("Press me");
    state.hover = level;
    state.hoverSteps = 1;
    return state;
}

// Where the highlight of an element, its chip and their soft shadows may draw.
QList<QRect> drawnAround(const QRect& element) {
    return {element.adjusted(-20, -20, 20, 20), QRect(element.left() - 20, element.top() - 50, 460, 50)};
}

// A point of the highlight's outline, drawn 3 points outside the element.
QPoint outlineOf(const QRect& element) {
    return QPoint(element.center().x(), element.bottom() + 4);
}

struct BlackWatch {
    int pictures = 0;
    int worst = 0; // the most black points one picture showed
    bool settled = false;
};

// Takes pictures of `area` one after another, on a connection of its own, while `change`
// runs and until `settled` holds, then 20 more, and counts the points of each outside
// `drawn` (screen coordinates) that are black where the screen before the change was not
// (the program's own black text stays out of the count).
BlackWatch watchForBlack(const QRect& area, const QList<QRect>& drawn, const std::function<void()>& change,
                         const std::function<bool()>& settled) {
    auto black = [](QRgb c) { return qRed(c) < 24 && qGreen(c) < 24 && qBlue(c) < 24; };
    auto own = platform::x11::Connection::open();
    const QImage before = own ? desktop::grabScreen(*own, area) : QImage();
    if (before.isNull())
        return {};
    auto blackPoints = [&](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4) {
                const QPoint p = QPoint(x, y) + area.topLeft();
                if (std::any_of(drawn.begin(), drawn.end(), [&](const QRect& r) { return r.contains(p); }))
                    continue;
                count += black(image.pixel(x, y)) && !black(before.pixel(x, y));
            }
        return count;
    };
    std::atomic<bool> done{false};
    std::atomic<int> pictures{0}, worst{0};
    std::thread sampler([&] {
        while (!done) {
            const QImage image = desktop::grabScreen(*own, area);
            if (image.isNull())
                continue;
            worst = std::max(worst.load(), blackPoints(image));
            ++pictures;
        }
    });
    waitFor([&] { return pictures > 0; }, 2000);
    change();
    BlackWatch out;
    out.settled = waitFor(settled);
    const int followed = pictures;
    waitFor([&] { return pictures >= followed + 20; }, 2000);
    done = true;
    sampler.join();
    out.pictures = pictures;
    out.worst = worst;
    return out;
}

} // namespace

TEST_P(DesktopWindows, OverlayIsNeverFramedAndEveryClickReachesTheProgramBelow) {
    OverlayManager overlay;
    overlay.show();
    overlay.setState(highlighting(window.button()));
    ASSERT_EQ(overlay.windows().size(), 1);
    const auto id = xcb_window_t(overlay.windows()[0].window->winId());
    ASSERT_TRUE(waitFor([&] { return placementOf(*connection, id).viewable; }));
    const Placement placed = placementOf(*connection, id);
    EXPECT_TRUE(placed.overrideRedirect);
    EXPECT_EQ(placed.parent, connection->root()) << "the window manager framed the overlay";

    // Right on the highlighted button, and far from it.
    EXPECT_TRUE(clickReachesTestWindow(window.button().center()));
    EXPECT_TRUE(clickReachesTestWindow(window.window().bottomRight() - QPoint(20, 20)));
    overlay.hide(false);
}

TEST_P(DesktopWindows, PanelTakesClicksOnlyWhereItDrawsWithAndWithoutACompositor) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        desktop::Compositor cm;
        ASSERT_NO_FATAL_FAILURE(compose(cm, composited));
        FloatingPanel panel(26);
        fillBlue(panel);
        // The shell over the middle of the test window, in the panels' bottom-left space.
        const QRect shell(window.window().center() - QPoint(100, 50), QSize(200, 100));
        panel.shell()->setCornerRadius(panel.restRadius());
        panel.setFrame(Coords::appKit(QRectF(shell)), true);
        panel.orderFrontRegardless();
        const auto id = xcb_window_t(panel.winId());
        ASSERT_TRUE(waitFor([&] { return placementOf(*connection, id).viewable; }));
        EXPECT_EQ(panel.margin(), composited ? FloatingPanel::shadowMargin : 0);
        EXPECT_EQ(panel.drawnRect(), shell);
        EXPECT_EQ(placementOf(*connection, id).parent, connection->root())
            << "the window manager framed the panel";
        ASSERT_TRUE(shows(shell.center(), 0x3050e0));
        savePicture(desktop::grabScreen(*connection),
                    composited ? "desktop-panel-composited.png" : "desktop-panel-plain.png");

        // Just outside the drawn panel (inside the shadow's room while composited) the
        // click goes to the window below; on the panel it stays with the panel.
        EXPECT_TRUE(clickReachesTestWindow(QPoint(shell.center().x(), shell.top() - 8)));
        EXPECT_TRUE(clickReachesTestWindow(QPoint(shell.right() + 8, shell.center().y())));
        EXPECT_TRUE(clickReachesTestWindow(shell.topLeft() + QPoint(1, 1))); // the rounded corner
        // The X server gives a press to one client only: the panel's means not the window's.
        PressCounter onPanel;
        panel.windowHandle()->installEventFilter(&onPanel);
        const int before = window.presses();
        xtest::move(*connection, shell.center());
        xtest::button(*connection, 1, true);
        xtest::button(*connection, 1, false);
        EXPECT_TRUE(waitFor([&] { return onPanel.count > 0; }));
        EXPECT_EQ(window.presses(), before);
        panel.windowHandle()->removeEventFilter(&onPanel);
        // Nothing around the shell turns black or dark: without a compositor the test
        // window's green shows right next to it; with one, only the panel's own soft
        // shadow lies in the room around it, and nothing beyond.
        const QImage around = desktop::grabScreen(*connection, shell.adjusted(-30, -30, 30, 30));
        auto near = [](QRgb a, QRgb b, int by) {
            return std::abs(qRed(a) - qRed(b)) <= by && std::abs(qGreen(a) - qGreen(b)) <= by &&
                   std::abs(qBlue(a) - qBlue(b)) <= by;
        };
        const QPoint beside(30 + 200 + (composited ? 18 : 3), 30 + 50);
        const QPoint beyond(30 + 200 + 28, 30 + 50);
        EXPECT_TRUE(near(around.pixel(beside), TestWindow::background, 10))
            << std::hex << around.pixel(beside);
        EXPECT_TRUE(near(around.pixel(beyond), TestWindow::background, 0))
            << std::hex << around.pixel(beyond);
    }
}

// While a panel grows in and shrinks away, its window keeps one geometry (the room of
// the whole motion) and only the shell moves inside it: the screen shows each frame as the
// shell stands then, the rest of the room shows what lies below (no black band without a
// compositor, the shadow only around the shell with one, nothing left of earlier frames),
// and a click in the room beside the shell reaches the window below.
TEST_P(DesktopWindows, MovingPanelShowsEachFrameAndClicksBesideTheShellGoThrough) {
    fake.fakeWorkspace.reduceMotionOn = false;
    const QRgb blue = 0xff3050e0;
    auto near = [](QRgb a, QRgb b, int by) {
        return std::abs(qRed(a) - qRed(b)) <= by && std::abs(qGreen(a) - qGreen(b)) <= by &&
               std::abs(qBlue(a) - qBlue(b)) <= by;
    };
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        desktop::Compositor cm;
        ASSERT_NO_FATAL_FAILURE(compose(cm, composited));
        FloatingPanel panel(26);
        fillBlue(panel);
        const QRect target(window.window().center() - QPoint(120, 70), QSize(240, 140));
        PanelMotion::show(&panel, Coords::appKit(QRectF(target)), Motion::Anchor::top, 0.6, 14);
        panel.orderFrontRegardless();
        const auto id = xcb_window_t(panel.winId());
        ASSERT_TRUE(waitFor([&] { return placementOf(*connection, id).viewable; }));
        const QRect held = panel.geometry();

        // One moment of the motion: the shell as it stands, on the screen.
        auto moment = [&](const char* what, double seconds, const QList<QPoint>& vacated) {
            SCOPED_TRACE(what);
            // Frame by frame, each painted before the next as on a screen, so that what a
            // frame must draw over is what the one before it left.
            for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
                fake.advance(std::min(1.0 / 60, seconds - t));
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            ASSERT_NE(panel.motion(), nullptr);
            toolkitThrough();
            EXPECT_EQ(panel.geometry(), held) << "the window was given a new geometry mid-motion";
            const QRect shell = panel.drawnRect();
            ASSERT_TRUE(held.contains(shell));
            ASSERT_TRUE(shows(shell.center(), blue)) << "the frame never showed";
            ASSERT_TRUE(shows(QPoint(shell.center().x(), shell.bottom() - 6), blue));
            // Around the shell, in the room the motion keeps: right beside it, the shadow
            // with a compositor and the window below without; further, only the window below.
            const QPoint beyond(shell.center().x(), shell.bottom() + 30),
                aside(shell.left() - 30, shell.center().y());
            for (const QPoint far : {beyond, aside}) {
                if (far == aside && !held.contains(aside))
                    continue; // a shrinking shell stands nearly as wide as the room
                ASSERT_TRUE(held.contains(far));
                EXPECT_TRUE(shows(far, TestWindow::background))
                    << "the room around the shell is not see-through at " << far.x() << "," << far.y();
            }
            for (const QPoint beside : {QPoint(shell.center().x(), shell.bottom() + 6),
                                        QPoint(shell.right() + 6, shell.center().y())}) {
                const QRgb b = desktop::grabScreen(*connection, QRect(beside, QSize(1, 1))).pixel(0, 0);
                if (composited) {
                    EXPECT_TRUE(b != TestWindow::background && near(b, TestWindow::background, 60))
                        << "no soft shadow beside the shell at " << beside.x() << "," << beside.y() << ": "
                        << std::hex << b;
                } else {
                    EXPECT_EQ(b | 0xff000000, TestWindow::background) << std::hex << b;
                }
            }
            for (const QPoint left : vacated) {
                EXPECT_TRUE(shows(left, TestWindow::background))
                    << "what an earlier frame drew is still there at " << left.x() << "," << left.y();
            }
            savePicture(desktop::grabScreen(*connection, held.adjusted(-10, -10, 10, 10)),
                        composited ? "desktop-panel-moving-composited.png"
                                   : "desktop-panel-moving-plain.png");
            EXPECT_TRUE(clickReachesTestWindow(beyond));
            EXPECT_EQ(panel.geometry(), held);
        };
        moment("growing", 0.27, {});
        fake.advance(0.4);
        ASSERT_EQ(panel.motion(), nullptr);
        EXPECT_EQ(panel.geometry(),
                  target.adjusted(-panel.margin(), -panel.margin(), panel.margin(), panel.margin()));
        PanelMotion::hide(&panel, Motion::Anchor::top, 0.45, nullptr);
        // The hide shrinks toward the top edge: the shell's bottom part is left behind, and
        // the shadow that was below it.
        moment("shrinking", 0.2,
               {QPoint(target.center().x(), target.bottom() - 10),
                QPoint(target.center().x(), target.bottom() + 6)});
        fake.advance(0.5);
        EXPECT_FALSE(panel.isVisible());
    }
}

TEST_P(DesktopWindows, ScreenAroundTheHighlightKeepsItsPixelsWithAndWithoutACompositor) {
    const QRect element = window.button();
    // Where the highlight, its chip and their soft shadows may draw.
    const QList<QRect> drawn{element.adjusted(-20, -20, 20, 20),
                             QRect(element.left() - 20, element.top() - 50, 460, 50)};
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "with xcompmgr -c" : "without a compositor");
        desktop::Compositor cm(true);
        if (composited) {
            ASSERT_TRUE(cm.start()) << cm.failure().toStdString();
        }
        fake.advance(platform::x11::X11WindowShapes::pollInterval);
        ASSERT_EQ(x11Shapes->compositing(), composited);
        const QRect area = window.window().adjusted(-60, -60, 60, 60);
        ASSERT_TRUE(shows(window.window().bottomRight() - QPoint(20, 20), TestWindow::background));
        const QImage before = settledGrab(area);

        OverlayManager overlay;
        overlay.show();
        overlay.setState(highlighting(element));
        // The outline is drawn 3 points outside the element, in the accent colour.
        const QPoint outline(element.center().x(), element.bottom() + 4);
        ASSERT_TRUE(shows(outline, Theme::accentNS().rgb())) << "the highlight never showed";
        const QImage after = settledGrab(area);
        savePicture(desktop::grabScreen(*connection),
                    composited ? "desktop-overlay-composited.png" : "desktop-overlay-plain.png");
        QList<QRect> allowed;
        for (const QRect& r : drawn)
            allowed.append(r.translated(-area.topLeft()));
        EXPECT_EQ(changedOutside(before, after, allowed), 0);
        // Inside the highlight the button still shows (the fill is faint or left out).
        EXPECT_NE(after.pixel(element.center() - area.topLeft()) & 0xffffff, 0u);
        // Shaped either way: with a compositor to every pixel drawn, the faint fill inside
        // the highlight included; without one to what is drawn solidly.
        const auto id = xcb_window_t(overlay.windows()[0].window->winId());
        EXPECT_TRUE(boundingShaped(*connection, id));
        EXPECT_EQ(shapeHolds(*connection, id, element.center()), composited);
        overlay.hide(false);
        cm.stop();
    }
}

// A glide shapes the overlay anew on every frame, and without a compositor the server
// says each time that the part the new shape shows was exposed. That part goes out with
// the painting that follows the shape, so the window is not told of it (it would put it
// on screen again); an exposure something else causes, a window over the highlight going
// away, still reaches it and is drawn again.
TEST_P(DesktopWindows, GlideIsNotDrawnTwiceAndAnExposedHighlightIsDrawnAgain) {
    struct Exposures : QAbstractNativeEventFilter {
        xcb_window_t window = 0;
        QList<QRect> rects;
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
            const auto* e = static_cast<const xcb_expose_event_t*>(message);
            if (type == "xcb_generic_event_t" && (e->response_type & 0x7f) == XCB_EXPOSE &&
                e->window == window)
                rects.append(QRect(e->x, e->y, e->width, e->height));
            return false;
        }
    } exposures;
    // Installed before the shapes' own filter, it is asked after it: it sees what the
    // window is told.
    qApp->installNativeEventFilter(&exposures);
    fake.fakeWorkspace.reduceMotionOn = false;
    fake.advance(platform::x11::X11WindowShapes::pollInterval);
    ASSERT_FALSE(x11Shapes->compositing());
    OverlayManager overlay;
    overlay.show();
    exposures.window = xcb_window_t(overlay.windows()[0].window->winId());
    auto glideTo = [&](const QRect& element) {
        overlay.setState(highlighting(element));
        int frames = 0;
        for (; overlay.ticking() && frames < 100; ++frames) {
            fake.advance(OverlayManager::tickInterval);
            QCoreApplication::processEvents();
        }
        return frames;
    };
    const QRect button = window.button(), label = window.label();
    glideTo(button);
    ASSERT_TRUE(shows(outlineOf(button), Theme::accentNS().rgb())) << "the highlight never showed";
    exposures.rects.clear();
    const int frames = glideTo(label) + glideTo(button) + glideTo(label);
    EXPECT_GE(frames, 3 * 20);
    const QPoint outline = outlineOf(label);
    ASSERT_TRUE(shows(outline, Theme::accentNS().rgb()));

    // Another client draws over the outline and has the server tell the window that
    // part is exposed (as a window going away over it would, on a server that keeps no
    // pixels of covered windows).
    xcb_connection_t* c = connection->get();
    const QRect covered(outline - QPoint(30, 10), QSize(60, 20));
    const xcb_rectangle_t area{qint16(covered.x()), qint16(covered.y()), quint16(covered.width()),
                               quint16(covered.height())};
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const quint32 blue = 0xff3050e0;
    xcb_create_gc(c, gc, exposures.window, XCB_GC_FOREGROUND, &blue);
    xcb_poly_fill_rectangle(c, exposures.window, gc, 1, &area);
    xcb_free_gc(c, gc);
    xcb_flush(c);
    ASSERT_TRUE(shows(outline, blue)) << "the other client's drawing never showed";
    xcb_clear_area(c, 1, exposures.window, area.x, area.y, area.width, area.height);
    xcb_flush(c);
    EXPECT_TRUE(shows(outline, Theme::accentNS().rgb())) << "the exposed highlight was not drawn again";
    // The server's events come in order: once that exposure is heard of, so is every one
    // of the glides before it, and none of those reached the window.
    EXPECT_TRUE(waitIdle(fake, [&] { return !exposures.rects.isEmpty(); }));
    for (const QRect& r : exposures.rects)
        EXPECT_TRUE(covered.contains(r)) << "told of " << r.x() << "," << r.y() << " " << r.width() << "x"
                                         << r.height() << " over " << frames << " frames";
    qApp->removeNativeEventFilter(&exposures);
    overlay.hide(false);
}

// Frame after frame of a glide, once the frame is out the X server holds the shape of
// what a whole drawing of the view shows: without a compositor exactly its solid pixels
// (a stale or late shape shows black or hides part of the outline), with one every pixel
// drawn and nothing beyond the pieces' room. Glides between two elements, one back while
// the first is under way, and the appearance (the pen not yet solid).
TEST_P(DesktopWindows, EveryGlideFrameIsShapedOnTheServerToWhatItDraws) {
    fake.fakeWorkspace.reduceMotionOn = false;
    const QRect button = window.button(), label = window.label();
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with xcompmgr" : "without a compositor");
        desktop::Compositor cm;
        if (composited) {
            ASSERT_TRUE(cm.start()) << cm.failure().toStdString();
        }
        ASSERT_TRUE(waitFor([&] {
            x11Shapes->refresh();
            return x11Shapes->compositing() == composited;
        }));
        OverlayManager overlay;
        overlay.show();
        QWidget* widget = overlay.windows()[0].window;
        OverlayView* view = overlay.windows()[0].view;
        const auto id = xcb_window_t(widget->winId());
        int frames = 0, checked = 0;
        auto frame = [&](const char* step) {
            fake.advance(OverlayManager::tickInterval);
            QCoreApplication::processEvents();
            ++frames;
            if (!view->shape())
                return true;
            const QImage whole = widget->grab().toImage();
            QRegion room;
            for (const auto& piece : view->scene())
                room += piece.extent().toAlignedRect();
            const QRegion solid = OverlayLayout::solidRegion(whole, whole.rect(), composited ? 1 : 128);
            auto right = [&](const QRegion& held) {
                return composited ? (solid - held).isEmpty() && (held - room).isEmpty()
                                  : (held ^ solid).isEmpty();
            };
            // Asked on another connection, whose requests the server may take before ones
            // this process sent at the same time: looked at until it is right, without
            // running this process's events (which would send what the frame left unsent).
            QRegion held;
            QElapsedTimer waited;
            waited.start();
            do
                held = boundingShape(*connection, id);
            while (!right(held) && waited.elapsed() < 1000);
            ++checked;
            const QRect wrong =
                composited ? ((solid - held) + (held - room)).boundingRect() : (held ^ solid).boundingRect();
            EXPECT_TRUE(right(held)) << step << " frame " << frames << ": the shape is not what is drawn at "
                                     << wrong.x() << "," << wrong.y() << " " << wrong.width() << "x"
                                     << wrong.height();
            return right(held);
        };
        auto glideTo = [&](const QRect& element, const char* step, int most) {
            overlay.setState(highlighting(element));
            for (int i = 0; overlay.ticking() && i < most; ++i)
                if (!frame(step))
                    return false;
            return true;
        };
        ASSERT_TRUE(glideTo(button, "appearing", 100));
        ASSERT_TRUE(glideTo(label, "to the label", 100));
        ASSERT_TRUE(glideTo(button, "halfway back", 8));
        ASSERT_TRUE(glideTo(label, "turned round", 100));
        EXPECT_GE(checked, 40);
        overlay.hide(false);
        cm.stop();
    }
}

// The compositor's selection is followed through the server's events: no poll runs here
// (the test's clock never moves), and still both windows change with it.
TEST_P(DesktopWindows, ShapesFollowTheCompositorComingAndGoing) {
    OverlayManager overlay;
    FloatingPanel panel(26);
    panel.setFrame(Coords::appKit(QRectF(window.window().center() - QPoint(100, 50), QSize(200, 100))), true);
    panel.orderFrontRegardless();
    overlay.show();
    overlay.setState(highlighting(window.button()));
    ASSERT_TRUE(x11Shapes->followsEvents());
    const auto overlayId = xcb_window_t(overlay.windows()[0].window->winId());
    const QPoint inside = window.button().center(); // under the faint fill of the highlight
    ASSERT_TRUE(waitFor([&] { return placementOf(*connection, overlayId).viewable; }));
    ASSERT_TRUE(waitFor([&] {
        fake.runUntilIdle();
        return boundingShaped(*connection, overlayId);
    }));
    EXPECT_FALSE(shapeHolds(*connection, overlayId, inside));
    EXPECT_EQ(panel.margin(), 0);

    desktop::Compositor cm;
    ASSERT_TRUE(cm.start()) << cm.failure().toStdString();
    EXPECT_TRUE(waitFor([&] { return panel.margin() == FloatingPanel::shadowMargin; }));
    EXPECT_EQ(panel.drawnRect().size(), QSize(200, 100));
    EXPECT_TRUE(waitFor([&] {
        fake.runUntilIdle();
        return shapeHolds(*connection, overlayId, inside);
    }));
    EXPECT_TRUE(boundingShaped(*connection, overlayId));

    cm.stop();
    EXPECT_TRUE(waitFor([&] { return panel.margin() == 0; }));
    EXPECT_TRUE(waitFor([&] {
        fake.runUntilIdle();
        return !shapeHolds(*connection, overlayId, inside);
    }));
    EXPECT_TRUE(boundingShaped(*connection, overlayId));
    overlay.hide(false);
}

// A compositor that quits while the overlay is up: every picture of the screen taken
// meanwhile shows the program below around the highlight, never black.
TEST_P(DesktopWindows, ScreenIsNeverBlackWhileTheCompositorQuitsMidSession) {
    desktop::Compositor cm;
    ASSERT_TRUE(cm.start()) << cm.failure().toStdString();
    const QRect element = window.button();
    OverlayManager overlay;
    overlay.show();
    overlay.setState(highlighting(element));
    ASSERT_TRUE(shows(outlineOf(element), Theme::accentNS().rgb())) << "the highlight never showed";
    const auto id = xcb_window_t(overlay.windows()[0].window->winId());
    const BlackWatch watch = watchForBlack(
        window.window(), drawnAround(element), [&] { cm.stop(); },
        [&] {
            // The overlay has followed once the faint fill is out of its shape again.
            fake.runUntilIdle();
            return !shapeHolds(*connection, id, element.center());
        });
    savePicture(desktop::grabScreen(*connection), "desktop-overlay-compositor-gone.png");
    EXPECT_TRUE(watch.settled) << "the overlay never followed the compositor going away";
    ASSERT_GE(watch.pictures, 20);
    EXPECT_EQ(watch.worst, 0) << "black points around the highlight in one of " << watch.pictures
                              << " pictures";
    EXPECT_TRUE(shows(outlineOf(element), Theme::accentNS().rgb()));
    overlay.hide(false);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, DesktopWindows,
                         ::testing::Values(WindowManager::Kind::openbox, WindowManager::Kind::xfwm4),
                         [](const auto& info) {
                             return info.param == WindowManager::Kind::openbox ? "openbox" : "xfwm4";
                         });

// KWin, whose compositing is suspended mid-session (Alt+Shift+F12, or a program that
// blocks compositing): it keeps owning the compositor's selection, so the program is
// never told, and what the screen shows is the overlay's own pixels.
class SuspendedKWin : public ::testing::Test, protected OwnWindows {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("kwin_x11")).isEmpty())
            GTEST_SKIP() << "kwin_x11 is not installed (./build.sh deps installs it)";
        connection = platform::x11::Connection::open();
        ASSERT_TRUE(connection) << "no X display";
        ASSERT_TRUE(kwin.start(20000)) << kwin.failure().toStdString();
        ASSERT_TRUE(compositingActive()) << "KWin does not composite here";
        ASSERT_TRUE(window.start()) << "the test window did not come up";
        useRealShapes(*connection);
    }

    // KWin's compositor over its D-Bus interface.
    static QString compositor(const QStringList& call) {
        QProcess p;
        p.start(QStringLiteral("dbus-send"),
                QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                            QStringLiteral("--dest=org.kde.KWin"), QStringLiteral("/Compositor")} +
                    call);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static bool active() {
        return compositor({QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                           QStringLiteral("string:org.kde.kwin.Compositing"),
                           QStringLiteral("string:active")})
            .contains(QStringLiteral("boolean true"));
    }
    static bool compositingActive() { return waitFor(active, 10000); }

    std::unique_ptr<platform::x11::Connection> connection;
    desktop::ManagerProcess kwin{desktop::screenSelection("_NET_WM_CM_S"), QStringLiteral("kwin_x11"),
                                 QStringList{QStringLiteral("--replace")}};
    TestWindow window;
};

// KWin says on the session bus that it stopped compositing: the overlay is shaped as on
// a plain X server from then on, so the element under the highlight shows as itself.
TEST_F(SuspendedKWin, ScreenIsNeverBlackWhileCompositingIsSuspended) {
    const QRect element = window.button();
    const QPoint face(element.left() + 6, element.center().y()); // the button's face, clear of its text
    OverlayManager overlay;
    overlay.show();
    overlay.setState(highlighting(element));
    ASSERT_TRUE(shows(outlineOf(element), Theme::accentNS().rgb())) << "the highlight never showed";
    ASSERT_TRUE(x11Shapes->compositing());
    const auto id = xcb_window_t(overlay.windows()[0].window->winId());
    const BlackWatch watch = watchForBlack(
        window.window(), drawnAround(element),
        [&] { compositor({QStringLiteral("org.kde.kwin.Compositing.suspend")}); },
        [&] {
            fake.runUntilIdle();
            return !active() && !x11Shapes->compositing() && !shapeHolds(*connection, id, element.center());
        });
    savePicture(desktop::grabScreen(*connection), "desktop-overlay-kwin-suspended.png");
    EXPECT_TRUE(watch.settled) << "the overlay never followed KWin's suspension";
    EXPECT_NE(desktop::selectionOwner(*connection, desktop::screenSelection("_NET_WM_CM_S")), 0u)
        << "KWin let go of its selection: this is not the suspended case";
    ASSERT_GE(watch.pictures, 20);
    EXPECT_EQ(watch.worst, 0) << "black points around the highlight in one of " << watch.pictures
                              << " pictures";
    // The highlight itself is still there, the button shows through it as it is, and
    // the program shows around it.
    EXPECT_TRUE(shows(outlineOf(element), Theme::accentNS().rgb()));
    // (Its light face; under the faint fill drawn without a compositor it would be nearly black.)
    EXPECT_TRUE(waitFor([&] {
        return qGray(desktop::grabScreen(*connection, QRect(face, QSize(1, 1))).pixel(0, 0)) > 150;
    })) << "the button is not itself under the highlight";
    EXPECT_TRUE(shows(window.window().bottomRight() - QPoint(20, 20), TestWindow::background));

    compositor({QStringLiteral("org.kde.kwin.Compositing.resume")});
    EXPECT_TRUE(waitFor([&] {
        fake.runUntilIdle();
        return x11Shapes->compositing() && shapeHolds(*connection, id, element.center());
    })) << "the overlay never followed KWin compositing again";
    overlay.hide(false);
}
