#pragma once
// The program's own marking session (SessionController with its overlay, comment card,
// review panel and end-of-session release) set up for a benchmark, and a person's comment
// as it goes through it: the hold key and the pointer through the input tap's handler, the
// lookup, the click, the card's window, the comment typed into it and Return.
//
// With an X display the session runs on the real desktop services: the X11 window list,
// capture and window shapes, AT-SPI lookups of a Qt test window on their own threads, Qt's
// clock and timers; only the input is handed in. Without one it runs on the fakes (one
// 1920 × 1080 display at 1×, a scripted window under the pointer), the fake clock moved on
// as the real one runs.
#include "x11/DesktopFixture.h"

#include "core/Sender.h"
#include "core/Settings.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/ThreadSerialQueue.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtServices.h"
#include "platform/x11/X11Services.h"
#include "platform/x11/X11WindowShapes.h"
#include "session/MailWindow.h"
#include "session/PanelsTestSupport.h"
#include "session/Session.h"
#include "support/TempHome.h"
#include "telemetry/Telemetry.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

class DesktopSession {
public:
    static constexpr quint64 hold = platform::InputEvent::option;

    // On the X display when there is one, marking `shared`'s button (a test window of the
    // session's own when none is given); else on the fakes.
    explicit DesktopSession(TestWindow* shared = nullptr) {
        fake.fakeEnv.setHome(home.path());
        if (!qEnvironmentVariableIsEmpty("DISPLAY") && startDesktop(shared)) {
            target = QRectF(window->button()).center();
        } else {
            const platform::Display display{1, QRectF(0, 0, 1920, 1080), QRectF(0, 25, 1920, 1055), 1.0};
            fake.fakeScreens.list = {display};
            fake.fakeScreenCapture.content.displays = {platform::ShareableDisplay{1, 1920, 1080}};
            MailWindow::add(fake);
        }
        SessionController::usageSink() = [](const Telemetry::Event&) {};
        session = std::make_unique<SessionController>();
    }

    ~DesktopSession() {
        Sender::waitForSaves();
        session.reset();
        fake.runUntilIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Runs the real event loop and the fake clock side by side for `seconds`.
    void wait(double seconds) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < seconds * 1000) {
            QEventLoop slice;
            QTimer::singleShot(20, &slice, &QEventLoop::quit);
            slice.exec();
            if (!desktop)
                fake.advance(0.02);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Runs the event loop until `done` or `seconds` have passed; true when done. On the
    // desktop an event loop runs as the program's own does, sleeping until the program has
    // something to do (its timers, its X events, its threads' replies), and `done` is asked
    // each time before it sleeps: the wait adds no wake-ups of its own beyond one deadline.
    // (Sending the posted deferred deletes by hand after each wake would: with any other
    // event still posted, Qt wakes the loop again at once.) On the fakes the fake clock is
    // moved on in 5 ms steps as the real one runs.
    template <class Done> bool waitUntil(Done done, double seconds) {
        if (desktop) {
            if (done())
                return true;
            QEventLoop loop;
            bool met = false;
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                             &loop, [&] {
                                 if (!met && done()) {
                                     met = true;
                                     loop.quit();
                                 }
                             });
            QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
            loop.exec();
            return met || done();
        }
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > seconds * 1000)
                return false;
            QEventLoop slice;
            QTimer::singleShot(5, &slice, &QEventLoop::quit);
            slice.exec();
            fake.advance(0.005);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    // ---- Input as the tap delivers it
    void input(const platform::InputEvent& e) { fake.fakeGlobalInput.send(e); }
    void holdKey(bool down) {
        fake.fakeGlobalInput.flags = down ? hold : 0;
        input(platform::FakeGlobalInput::flagsChanged(58, down ? hold : 0, 0));
    }
    void at(platform::InputEvent::Type type, QPointF p) {
        fake.fakeScreens.pointerAt = p;
        if (desktop)
            xtest::move(*connection, p.toPoint()); // where the pointer really is, for the windows
        input(platform::FakeGlobalInput::mouse(type, p));
    }
    // Keys typed into the comment card's text field, as its window receives them.
    void type(const QString& text) {
        for (const QChar c : text)
            key(Qt::Key(c.toUpper().unicode()), QString(c));
    }
    void key(Qt::Key k, const QString& text = {}) {
        CommentCardView* view = session->card().view();
        if (!view)
            return;
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view->textView(), &down);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view->textView(), &up);
    }

    // One comment from the hold key to Return: the pointer travels `steps` moves onto the
    // target (offset by `i` so no two comments mark the same point), the highlight finds
    // the widget, a click takes the picture and opens the card, once it stands open the text
    // is typed and Return saves it. With `settled`, it also waits until the card's window is gone and
    // the box has faded, as a person's next comment would. False when a step did not come.
    bool comment(int i, int steps = 1, bool settled = false) {
        const QPointF p = target + QPointF(i % 5, 0);
        if (!session->holding())
            holdKey(true);
        const QPointF from = p - QPointF(80, 40);
        for (int s = steps; s >= 1; --s) {
            at(platform::InputEvent::Type::mouseMoved, p + (from - p) * (double(s - 1) / steps));
            QCoreApplication::processEvents();
        }
        if (!waitUntil([&] { return !session->hover().levels().isEmpty() && !session->hover().lookupBusy(); },
                       3))
            return false;
        passed("pointing");
        const int before = int(session->store().comments().size());
        at(platform::InputEvent::Type::leftMouseDown, p);
        at(platform::InputEvent::Type::leftMouseUp, p);
        if (!waitUntil([&] { return session->card().view() != nullptr; }, 5))
            return false;
        passed("click");
        // The card stands open before the person types into it.
        QPointer<FloatingPanel> card = session->card().panel();
        waitUntil([&] { return !card || !card->motion() || !card->motion()->running(); }, 3);
        passed("card opening");
        type(QStringLiteral("Comment %1: the spacing here is off").arg(i + 1));
        key(Qt::Key_Return);
        if (int(session->store().comments().size()) != before + 1)
            return false;
        passed("typing");
        if (!settled)
            return true;
        const bool gone = waitUntil(
            [&] { return !card && !session->overlay().fading() && !session->overlay().hoverMove(); }, 5);
        Sender::waitForSaves();
        passed("closing");
        return gone;
    }

    // The hold key let go and the release's motion run out.
    void letGo() {
        holdKey(false);
        QCoreApplication::processEvents();
    }

    // Told as each step of a comment is through: "pointing" (the moves and the lookup),
    // "click" (the picture and the card's window), "card opening", "typing" (the text and
    // Return), "closing" (the card gone, the box faded, the picture saved).
    std::function<void(const char* step)> passed = [](const char*) {};

    QPointF target{140, 165}; // where the comments are marked
    bool desktop = false;
    QuietWindows quiet;
    TempHome home;
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefs;
    Telemetry::SharedScope telemetry;
    platform::QtClock clock;
    platform::QtScheduler scheduler;
    platform::ThreadSerialQueues queues;
    platform::QtScreens screens;
    std::unique_ptr<platform::x11::Connection> connection;
    std::unique_ptr<platform::atspi::AtspiAccessibility> ax;
    std::unique_ptr<TestWindow> ownWindow;
    TestWindow* window = nullptr;
    std::unique_ptr<platform::x11::X11WindowStack> windows;
    std::unique_ptr<platform::x11::X11ScreenCapture> capture;
    std::unique_ptr<platform::x11::X11WindowShapes> shapes;
    std::unique_ptr<SessionController> session;

private:
    bool startDesktop(TestWindow* shared) {
        connection = platform::x11::Connection::open();
        ax = platform::atspi::AtspiAccessibility::open(1.0);
        if (!connection || !ax)
            return false;
        window = shared;
        if (!window) {
            ownWindow = std::make_unique<TestWindow>();
            if (!ownWindow->start())
                return false;
            window = ownWindow.get();
        }
        windows = std::make_unique<platform::x11::X11WindowStack>(*connection);
        capture = std::make_unique<platform::x11::X11ScreenCapture>(*connection, screens,
                                                                    QCoreApplication::applicationPid());
        shapes = std::make_unique<platform::x11::X11WindowShapes>(*connection, scheduler);
        fake.clock = &clock;
        fake.scheduler = &scheduler;
        fake.queues = &queues;
        fake.screens = &screens;
        fake.windowStack = windows.get();
        fake.accessibility = ax.get();
        fake.screenCapture = capture.get();
        fake.windowShapes = shapes.get();
        desktop = true;
        return true;
    }
};
