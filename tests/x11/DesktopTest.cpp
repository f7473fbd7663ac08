/*
 * Runs the X11 and accessibility backends against a live display and a second program's window,
 * while the rest of the platform stays faked. The fixture opens the connection, starts the child
 * window and installs the fake platform; a test then builds the real backend it needs on that
 * connection. Input goes out through XTest and comes back two ways: through the backend's
 * callbacks in this process, and as press lines the child prints, which the window object counts.
 * Since both programs answer in their own time, expected results are polled for, and an expected
 * absence is checked after a fixed pause.
 */
#include "DesktopFixture.h"
#include "core/Settings.h"
#include "platform/KeyCodes.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtServices.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11Services.h"
#include "platform/x11/X11Windows.h"
#include "session/ElementInfo.h"
#include "session/InputTap.h"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using platform::InputEvent;
using platform::x11::Connection;

namespace {

// The order of the members matters: the scope is built from the fake, so the fake stands before
// it, and destruction runs backwards, taking the scope down first and the connection last.
// Backends are locals of the tests, so they are gone before the connection they were given.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        connection = Connection::open();
        // A fatal failure in SetUp keeps the test body from running, so the tests dereference the
        // connection without a check of their own.
        ASSERT_TRUE(connection) << "no X display";
        ASSERT_TRUE(window.start()) << "the test window did not come up";
    }

    // Lets the X server and both programs work through what was sent.
    void pump(int ms = 150) {
        // The whole time is spent, as settle waits on a condition that never holds. The fake's
        // queue is run afterwards so that work queued by events from this pause is done before the
        // caller looks.
        settle(ms);
        fake.runUntilIdle();
    }

    std::unique_ptr<Connection> connection;
    TestWindow window;
    FakePlatform fake;
    PlatformScope scope{fake};
};

TEST_F(Desktop, WindowListHasTheTestWindowWithItsProcess) {
    platform::x11::X11WindowStack list(*connection);
    const auto records = list.onScreen();
    ASSERT_TRUE(records);
    // Matched by the window id the child printed, not by title or place, so another window with
    // the same name could not be mistaken for it.
    auto it = std::find_if(records->begin(), records->end(), [&](const platform::WindowRecord& r) {
        return r.number == qint64(window.windowId());
    });
    ASSERT_NE(it, records->end());
    EXPECT_EQ(it->pid, window.pid());
    EXPECT_EQ(it->layer, 0);
    EXPECT_EQ(it->name, QStringLiteral("Snagwise test window"));
    ASSERT_TRUE(it->bounds);
    // The expected rectangle is the child's own widget area, mapped to the screen by the child, so
    // the record's bounds have to be those of the content.
    EXPECT_EQ(it->bounds->toRect(), window.window());
    // Front to back: the test window is the frontmost of the display.
    EXPECT_EQ(records->front().number, qint64(window.windowId()));
}

TEST_F(Desktop, ElementChainAtAPointNamesTheButton) {
    auto ax = platform::atspi::AtspiAccessibility::open(1.0);
    ASSERT_TRUE(ax) << "the accessibility bus does not answer";
    // ElementInfo takes no accessibility argument; it reaches the real bus through the fake
    // platform that the scope installed. The pointer is borrowed, and ax stays the owner.
    fake.accessibility = ax.get();
    // The window's program registers with the bus on its own time.
    QList<AXLevel> chain;
    const QPointF onButton = QRectF(window.button()).center();
    ASSERT_TRUE(waitFor(
        [&] {
            // An empty chain means "not yet" here, so the lookup is repeated until the program
            // answers or ten seconds are over.
            chain = ElementInfo::levels(window.pid(), onButton);
            return !chain.isEmpty();
        },
        10000));
    // The chain starts at the innermost element, so the button comes first and what contains it
    // follows.
    EXPECT_EQ(chain.first().role, QStringLiteral("button"));
    EXPECT_EQ(chain.first().name, QStringLiteral("Press me"));
    EXPECT_EQ(chain.first().frame.toRect(), window.button());
    // Only the start of the summary is compared: button, a space and the quoted name make 6 + 1 +
    // 10 = 17 characters. What follows them is left open.
    EXPECT_EQ(ElementInfo::summary(chain).text.value_or(QString()).left(17),
              QStringLiteral("button \"Press me\""));

    // No wait is needed this time, as the chain found above shows that the program is already on
    // the bus.
    const auto label = ElementInfo::levels(window.pid(), QRectF(window.label()).center());
    ASSERT_FALSE(label.isEmpty());
    EXPECT_EQ(label.first().role, QStringLiteral("text"));
    EXPECT_EQ(label.first().name, QStringLiteral("Known label"));

    // Outside every window of the program there is nothing; an unknown process has no tree.
    EXPECT_TRUE(ElementInfo::levels(window.pid(), QPointF(1500, 900)).isEmpty());
    // The point is the one that gave the button before, so the process id alone makes the result
    // empty.
    EXPECT_TRUE(ElementInfo::levels(999999, onButton).isEmpty());
    // Waking turns the bus's accessibility status on.
    EXPECT_EQ(
        ax->setAttribute(ax->applicationElement(window.pid()), QStringLiteral("AXManualAccessibility"), true),
        platform::AXError::success);
}

TEST_F(Desktop, DoubleTapOfTheTapKeyFires) {
    platform::x11::X11Input input(*connection);
    ASSERT_TRUE(input.available());
    Prefs::shared().setStartMode(StartMode::doubleTap);
    Prefs::shared().setTapKey(TapKey::command);
    ::InputTap tap(Prefs::shared(), input);
    int fired = 0;
    QList<quint64> flags;
    tap.onDoubleTap = [&] { ++fired; };
    tap.onFlags = [&](quint64 f) { flags << f; };
    ASSERT_TRUE(tap.start());
    // Two taps make four changes of the modifier flags: down, up, down, up.
    for (int i = 0; i < 2; ++i) {
        xtest::tap(*connection, XK_Super_L);
    }
    // The fake's queue is run on each round of the wait, because the wait itself only turns the
    // real event loop.
    ASSERT_TRUE(waitFor([&] {
        fake.runUntilIdle();
        return fired > 0;
    }));
    EXPECT_EQ(fired, 1);
    // Three and not four: the wait ends once the double tap has fired, and the last release may
    // still be on its way. The first two entries are the first tap's press, with the command flag,
    // and its release, without it.
    EXPECT_GE(flags.size(), 3);
    EXPECT_EQ(flags.value(0) & InputEvent::command, InputEvent::command);
    EXPECT_EQ(flags.value(1) & InputEvent::command, 0u);

    // A letter between the two taps breaks the double-tap.
    fired = 0;
    // The counter is cleared before the pause, so a second firing caused by the first pair would
    // be counted too. The pause also sets the new taps apart from the old ones.
    pump(400);
    xtest::tap(*connection, XK_Super_L);
    xtest::tap(*connection, XK_f);
    xtest::tap(*connection, XK_Super_L);
    pump(300);
    EXPECT_EQ(fired, 0);
}

// What the session does: while the hold key is down a press is taken, and its drags and
// release with it; Escape during it is taken too.
TEST_F(Desktop, ClickWhileHoldingIsCapturedAndNeverReachesTheWindow) {
    platform::x11::X11Input input(*connection);
    QList<InputEvent> seen;
    bool captured = false;
    const quint64 mask = ::InputTap::eventMask();
    // The callback's answer decides the event's fate: true takes it, false lets it go on to the
    // window. A result of 0 from install would mean that the tap was not set up.
    ASSERT_NE(input.install(mask,
                            [&](const InputEvent& e) {
                                seen << e;
                                switch (e.type) {
                                case InputEvent::Type::leftMouseDown:
                                    // Decided once, at the press. Drags and the release follow
                                    // this decision and not the flags of the moment, so letting go
                                    // of the hold key halfway would not split a click between two
                                    // programs.
                                    captured = (e.flags & InputEvent::option) != 0;
                                    return captured;
                                case InputEvent::Type::leftMouseUp:
                                case InputEvent::Type::leftMouseDragged: {
                                    // The old value is kept because the release ends the capture
                                    // but still belongs to it: it is answered with true, and the
                                    // next event finds captured already false.
                                    const bool was = captured;
                                    if (e.type == InputEvent::Type::leftMouseUp)
                                        captured = false;
                                    return was;
                                }
                                case InputEvent::Type::keyDown:
                                    return captured && e.keyCode == keycodes::escape;
                                default:
                                    return false;
                                }
                            }),
              0u);
    auto count = [&](InputEvent::Type t) {
        return std::count_if(seen.begin(), seen.end(), [&](const InputEvent& e) { return e.type == t; });
    };
    const QPoint onButton = window.button().center();
    xtest::move(*connection, onButton);
    pump();

    xtest::key(*connection, XK_Alt_L, true);
    pump();
    // At a person's pace: the pointer is frozen from the press until the tap has answered.
    xtest::button(*connection, 1, true);
    pump();
    // Moving with the button down is what makes this a drag. The earlier move onto the button had
    // none pressed, so just one drag is counted below.
    xtest::move(*connection, onButton + QPoint(30, 10));
    pump();
    xtest::tap(*connection, XK_Escape);
    pump();
    xtest::button(*connection, 1, false);
    pump();
    xtest::key(*connection, XK_Alt_L, false);
    const bool released = waitFor([&] { return count(InputEvent::Type::leftMouseUp) == 1; });
    ASSERT_TRUE(released);
    // A press that slipped through would have to reach the child, be printed and be read back
    // here, so it gets time to show up before the count is compared with 0.
    pump(300);
    EXPECT_EQ(window.presses(), 0) << "the captured press reached the window";
    const auto down = std::find_if(seen.begin(), seen.end(), [](const InputEvent& e) {
        return e.type == InputEvent::Type::leftMouseDown;
    });
    ASSERT_NE(down, seen.end());
    // The press keeps the place where it was made, although the pointer has since moved on by
    // 30,10.
    EXPECT_EQ(down->location.toPoint(), onButton);
    EXPECT_TRUE(down->flags & InputEvent::option);
    EXPECT_EQ(count(InputEvent::Type::leftMouseDragged), 1);
    EXPECT_EQ(count(InputEvent::Type::keyDown), 1); // Escape, once, through its grab
    EXPECT_GE(count(InputEvent::Type::flagsChanged), 2);

    // Without the hold key the press is passed on to the window under the pointer.
    seen.clear();
    // The child's count runs on through the whole test. It was 0 above, so this click alone brings
    // it to 1, while seen was cleared to count the new events only.
    xtest::button(*connection, 1, true);
    xtest::button(*connection, 1, false);
    ASSERT_TRUE(waitFor([&] { return window.presses() == 1; })) << "a press that was not taken got lost";
    EXPECT_EQ(count(InputEvent::Type::leftMouseDown), 1);
}

TEST_F(Desktop, GrabbedHotKeyFiresItsHandler) {
    platform::x11::X11Input input(*connection);
    QList<platform::HotKeyID> presses;
    input.installHandler([&](platform::HotKeyID id) { presses << id; });
    const platform::HotKeyID id{0x504E424B, 7};
    const auto ref = input.registerKey(3 /* F */, 0x100 | 0x200 /* command, shift */, id);
    ASSERT_NE(ref, 0u);
    // The modifiers go down before the letter and come up after it, since the grab matches only
    // when they are held at the moment the letter is pressed.
    auto chord = [&] {
        xtest::key(*connection, XK_Super_L, true);
        xtest::key(*connection, XK_Shift_L, true);
        xtest::tap(*connection, XK_f);
        xtest::key(*connection, XK_Shift_L, false);
        xtest::key(*connection, XK_Super_L, false);
    };
    chord();
    ASSERT_TRUE(waitFor([&] { return !presses.isEmpty(); }));
    EXPECT_EQ(presses.first(), id);

    // The same key taken by another program: refused, not fatal.
    auto second = Connection::open();
    // The rival needs a connection of its own: the X server refuses a key grab only when another
    // client holds the same combination.
    platform::x11::X11Input rival(*second);
    EXPECT_EQ(rival.registerKey(3, 0x100 | 0x200, {0x504E424B, 8}), 0u);

    input.unregisterKey(ref);
    presses.clear();
    chord();
    pump(300);
    EXPECT_TRUE(presses.isEmpty());
}

// The display list is kept between calls; a change of the screens must still show in it
// as soon as the toolkit has heard of it. A work area on the root window, as a window
// manager sets it for its panels, moves the display's visible frame.
TEST_F(Desktop, DisplaysFollowAChangedWorkArea) {
    platform::QtScreens screens;
    const QList<platform::Display> before = screens.displays();
    ASSERT_FALSE(before.isEmpty());
    const QRectF frame = before.first().frame;
    xcb_connection_t* c = connection->get();
    const QByteArray name("_NET_WORKAREA");
    // The 0 asks the server to create the atom when nobody has used the name yet, so this works
    // without a window manager. Replies from xcb are the caller's to free.
    auto* atomReply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr);
    ASSERT_TRUE(atomReply);
    const xcb_atom_t workArea = atomReply->atom;
    std::free(atomReply);
    auto setWorkArea = [&](QRect r) {
        const quint32 values[4] = {quint32(r.x()), quint32(r.y()), quint32(r.width()), quint32(r.height())};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, connection->root(), workArea, XCB_ATOM_CARDINAL, 32, 4,
                            values);
        // xcb only buffers the request. Without the flush it could stay in this connection while
        // the wait below turns the toolkit's event loop.
        xcb_flush(c);
    };
    // Whatever a window manager left there is put back afterwards.
    auto* kept = xcb_get_property_reply(
        c, xcb_get_property(c, 0, connection->root(), workArea, XCB_ATOM_CARDINAL, 0, 1024), nullptr);
    // A missing property comes back with format 0 and leaves this empty, which later means "delete
    // it" instead of "write it back". The bytes are copied, so the reply can be freed right after.
    const QByteArray keptValue = kept && kept->format == 32
                                     ? QByteArray(static_cast<const char*>(xcb_get_property_value(kept)),
                                                  xcb_get_property_value_length(kept))
                                     : QByteArray();
    std::free(kept);
    const QRect whole = frame.toRect();
    // Each area differs from the one before, so a stale list cannot pass. On a 1920x1080 display
    // they are 0,30 1920x1050, then 40,0 1880x1060, then the whole screen.
    for (const QRect area : {whole.adjusted(0, 30, 0, 0), whole.adjusted(40, 0, 0, -20), whole}) {
        setWorkArea(area);
        // A failure here must not end the test, as the old property is put back only after the
        // loop.
        EXPECT_TRUE(waitFor([&] { return screens.displays().first().visibleFrame == QRectF(area); }, 3000))
            << "still "
            << qPrintable(QStringLiteral("%1,%2 %3x%4")
                              .arg(screens.displays().first().visibleFrame.x())
                              .arg(screens.displays().first().visibleFrame.y())
                              .arg(screens.displays().first().visibleFrame.width())
                              .arg(screens.displays().first().visibleFrame.height()));
        // What else the display says stays as it was.
        EXPECT_EQ(screens.displays().first().frame, frame);
        EXPECT_EQ(screens.displays().first().id, before.first().id);
    }
    // The kept length is in bytes, while the request counts 32-bit values: one desktop's area is
    // 16 bytes, so 4 values.
    if (keptValue.isEmpty())
        xcb_delete_property(c, connection->root(), workArea);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, connection->root(), workArea, XCB_ATOM_CARDINAL, 32,
                            quint32(keptValue.size() / 4), keptValue.constData());
    xcb_flush(c);
}

TEST_F(Desktop, CaptureHoldsTheTestWindowAndNoneOfOurExcludedWindows) {
    // One of our own windows over part of the test window.
    QWidget own;
    own.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    own.setStyleSheet(QStringLiteral("background: #ff00ff;"));
    // Covers 300 to 600 across and 250 to 500 down, which overlaps the lower right part of the
    // test window at 100,100 with its size of 400x300.
    own.setGeometry(300, 250, 300, 250);
    own.show();
    ASSERT_TRUE(waitFor([&] { return own.windowHandle() && own.windowHandle()->isExposed(); }));
    pump(300);

    platform::QtScreens screens;
    platform::x11::X11ScreenCapture capture(*connection, screens, QCoreApplication::applicationPid());
    ASSERT_TRUE(capture.preflight());
    const auto content = capture.shareableContent();
    ASSERT_FALSE(content.displays.isEmpty());
    const quint32 ownNumber = quint32(own.winId());
    // Our own window is listed all the same; leaving it out is the filter's work.
    EXPECT_TRUE(std::any_of(content.windows.begin(), content.windows.end(),
                            [&](const platform::ShareableWindow& w) { return w.id == ownNumber; }));

    platform::CaptureFilter filter;
    filter.displayID = content.displays.first().id;
    filter.excludedApps = {QCoreApplication::applicationPid()};
    // Pixels are looked up below by desktop coordinates, which holds only when the display is
    // 1920x1080 and starts at 0,0, so that nothing is scaled or shifted.
    const QImage shot = capture.screenshot(filter, QSize(1920, 1080));
    ASSERT_EQ(shot.size(), QSize(1920, 1080));
    // The test window's own pixels, where nothing of ours covers it...
    EXPECT_EQ(shot.pixel(window.window().topLeft() + QPoint(20, 250)), TestWindow::background);
    // ...and nothing of our window anywhere.
    int magenta = 0;
    // Every fourth pixel both ways is enough for a window of one flat colour.
    for (int y = own.y(); y < own.y() + own.height(); y += 4)
        for (int x = own.x(); x < own.x() + own.width(); x += 4)
            magenta += shot.pixel(x, y) == 0xffff00ff;
    EXPECT_EQ(magenta, 0);
    // The window is back as it was afterwards, and a kept window is in the picture.
    filter.exceptedWindows = {ownNumber};
    pump(200);
    const QImage kept = capture.screenshot(filter, QSize(1920, 1080));
    // The centre, 449,374, also lies inside the test window, so the kept window has to be drawn
    // above it, not just beside it.
    EXPECT_EQ(kept.pixel(own.geometry().center()), 0xffff00ffu);
}

TEST_F(Desktop, ActivationAndSyntheticInputReachOnlyWhatTheyShould) {
    EXPECT_TRUE(platform::x11::activateProcess(*connection, window.pid()));
    EXPECT_FALSE(platform::x11::activateProcess(*connection, 999999));

    // Synthetic presses are for our own windows only.
    QWidget own;
    // Well away from the test window, so no point used below lies in both.
    own.setGeometry(1200, 600, 200, 150);
    int ownPresses = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* n) : n(n) {}
        // Returning false lets the press go on to the widget; the filter only counts.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress)
                ++*n;
            return false;
        }
    } counter(&ownPresses);
    own.installEventFilter(&counter);
    own.show();
    ASSERT_TRUE(waitFor([&] { return own.windowHandle() && own.windowHandle()->isExposed(); }));
    pump(200);
    platform::x11::X11SyntheticInput synthetic(*connection);
    // The foreign button is tried first, so once our own press has arrived the refused one has
    // long been asked for. The pause after that leaves the child time to report it.
    synthetic.mouseDown(QRectF(window.button()).center());
    synthetic.mouseUp(QRectF(window.button()).center());
    synthetic.mouseDown(QRectF(own.geometry()).center());
    synthetic.drag(QRectF(own.geometry()).center() + QPointF(5, 5));
    synthetic.mouseUp(QRectF(own.geometry()).center() + QPointF(5, 5));
    ASSERT_TRUE(waitFor([&] { return ownPresses == 1; }));
    pump(200);
    EXPECT_EQ(window.presses(), 0);
}

} // namespace
