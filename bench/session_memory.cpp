// Resident anonymous memory across three marking sessions: each points at a widget, clicks,
// types and saves 30 comments, opens the review (thumbnails), copies the prompt (every
// picture drawn and written) and clears the batch, then ends. 10 s after each session's end
// it reads RssAnon; the figure is the growth from after the first session to after the
// third, beside the goal's reference of one full-screen picture (1920 × 1080 × 4 bytes).
//
// With an X display (./build.sh bench runs it under Xvfb and a D-Bus session) the session
// runs on the real desktop services: the X11 window list, capture and window shapes, AT-SPI
// lookups of a Qt test window on their own threads, Qt's clock and timers; only the input is
// handed in. Without a display it runs on the fakes (one 1920 × 1080 display at 1×, a
// scripted window under the pointer), the fake clock moved on as the real one runs. Either
// way it is the program's own session controller, overlay, review panel, prompt writer and
// end-of-session release.
//
//   SESSION_BENCH_NO_RELEASE=1   nothing is released after a session (the figure without it)
//   SESSION_BENCH_VERBOSE=1      the allocator's own figures after each session
#include "x11/DesktopFixture.h"

#include "ProcStatus.h"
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

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

class Sessions {
public:
    static constexpr quint64 hold = platform::InputEvent::option;

    Sessions() {
        fake.fakeEnv.setHome(home.path());
        if (!qEnvironmentVariableIsEmpty("DISPLAY") && startDesktop()) {
            target = QRectF(window.button()).center();
        } else {
            const platform::Display display{1, QRectF(0, 0, 1920, 1080), QRectF(0, 25, 1920, 1055), 1.0};
            fake.fakeScreens.list = {display};
            fake.fakeScreenCapture.content.displays = {platform::ShareableDisplay{1, 1920, 1080}};
            MailWindow::add(fake);
        }
        SessionController::usageSink() = [](const Telemetry::Event&) {};
        session = std::make_unique<SessionController>();
    }

    bool startDesktop() {
        connection = platform::x11::Connection::open();
        ax = platform::atspi::AtspiAccessibility::open(1.0);
        if (!connection || !ax || !window.start())
            return false;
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
        std::printf("on the X display: test window, AT-SPI, X11 capture and shapes\n");
        return true;
    }
    ~Sessions() {
        Sender::waitForSaves();
        session.reset();
        fake.runUntilIdle();
    }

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

    void input(const platform::InputEvent& e) { fake.fakeGlobalInput.send(e); }
    void at(platform::InputEvent::Type type, QPointF p) { input(platform::FakeGlobalInput::mouse(type, p)); }

    // Runs the event loop until `done` or `seconds` have passed.
    template <class Done> void waitUntil(Done done, double seconds) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < seconds * 1000) {
            QEventLoop slice;
            QTimer::singleShot(5, &slice, &QEventLoop::quit);
            slice.exec();
            if (!desktop)
                fake.runUntilIdle();
        }
    }

    void comment(int i) {
        const QPointF p = target + QPointF(i % 5, 0);
        fake.fakeScreens.pointerAt = p;
        if (!session->holding()) {
            fake.fakeGlobalInput.flags = hold;
            input(platform::FakeGlobalInput::flagsChanged(58, hold, 0));
        }
        at(platform::InputEvent::Type::mouseMoved, p);
        waitUntil([&] { return !session->hoverLevels().isEmpty() && !session->lookupBusy(); }, 3);
        at(platform::InputEvent::Type::leftMouseDown, p);
        at(platform::InputEvent::Type::leftMouseUp, p);
        waitUntil([&] { return session->card().model() != nullptr; }, 5);
        Sender::waitForSaves();
        if (CardModel* card = session->card().model()) {
            card->setText(QStringLiteral("Comment %1: the spacing here is off").arg(i + 1));
            card->save();
        }
        QCoreApplication::processEvents();
    }

    void run(int comments) {
        session->start();
        waitUntil([&] { return false; }, 0.3);
        for (int i = 0; i < comments; ++i)
            comment(i);
        fake.fakeGlobalInput.flags = 0;
        input(platform::FakeGlobalInput::flagsChanged(58, 0, 0));
        made = int(session->store().comments().size());
        session->showPanel(true);
        wait(1);
        session->copyPrompt();
        wait(0.5);
        session->clearAll();
        wait(SessionController::clearWindow + 0.5);
        session->end();
    }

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
    TestWindow window;
    std::unique_ptr<platform::x11::X11WindowStack> windows;
    std::unique_ptr<platform::x11::X11ScreenCapture> capture;
    std::unique_ptr<platform::x11::X11WindowShapes> shapes;
    std::unique_ptr<SessionController> session;
    int made = 0; // comments the last session saved
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(13);
    QApplication::setFont(font);

    benchmark::RegisterBenchmark(
        "three_sessions_of_30_comments",
        [](benchmark::State& state) {
            for (auto _ : state) {
                Sessions s;
                const long idle = statusKB("RssAnon");
                long after[3] = {};
                for (int n = 0; n < 3; ++n) {
                    s.run(30);
                    s.wait(10);
                    after[n] = statusKB("RssAnon");
                    if (qEnvironmentVariableIsSet("SESSION_BENCH_VERBOSE")) {
                        const struct mallinfo2 m = mallinfo2();
                        std::printf("session %d: RssAnon %ld kB; heap %zu kB, in use %zu kB, free %zu kB, "
                                    "mmapped %zu kB\n",
                                    n + 1, after[n], (m.arena) / 1024, m.uordblks / 1024, m.fordblks / 1024,
                                    m.hblkhd / 1024);
                    }
                }
                state.counters["idle_MB"] = double(idle) / 1024;
                state.counters["after_1_MB"] = double(after[0]) / 1024;
                state.counters["after_2_MB"] = double(after[1]) / 1024;
                state.counters["after_3_MB"] = double(after[2]) / 1024;
                state.counters["growth_1_to_3_MB"] = double(after[2] - after[0]) / 1024;
                state.counters["reference_one_picture_MB"] = 1920.0 * 1080 * 4 / (1 << 20);
                std::printf("RssAnon: idle %.1f MB; 10 s after session 1 %.1f, 2 %.1f, 3 %.1f MB; "
                            "growth 1 to 3 %.1f MB (reference: one 1920x1080 picture %.1f MB)\n",
                            idle / 1024.0, after[0] / 1024.0, after[1] / 1024.0, after[2] / 1024.0,
                            (after[2] - after[0]) / 1024.0, 1920.0 * 1080 * 4 / (1 << 20));
            }
        })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
