// What the session overlay costs on a real X server, in CPU of the whole process (every
// thread), each beside a reference measured in the same run:
//   hover change: the lookup of a widget under the pointer, then the highlight gliding
//   there from the last one with every frame drawn and put on screen; reference: the
//   lookup alone.
//   comment cycle: hold (the hold badge), move onto a widget (pointer moves, the lookup,
//   the highlight shrinking in), click (the screen captured, the marked box and its
//   badge), Return (the shot stored as PNG with its thumbnail, the box fading out);
//   reference: one capture of the screen and one PNG save of it.
// Without a compositor and with xcompmgr, at the size of the X screen it runs on:
// ./build.sh bench runs it under Xvfb at 1920 x 1080 and at 3840 x 2160.
#include "x11/DesktopFixture.h"
#include "x11/WindowManager.h"

#include "core/Sender.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtServices.h"
#include "platform/x11/X11Services.h"
#include "platform/x11/X11WindowShapes.h"
#include "session/ElementInfo.h"
#include "session/Overlay.h"
#include "session/WindowList.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

namespace {

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Mean CPU milliseconds per call of each measured piece of work, by name.
std::map<std::string, std::pair<double, int>>& totals() {
    static std::map<std::string, std::pair<double, int>> t;
    return t;
}

double meanMs(const std::string& name) {
    const auto& [sum, n] = totals()[name];
    return n ? sum * 1000 / n : 0;
}

// Registers `work` as a benchmark timed by the process's CPU per call.
template <class Work> void registerCpu(const std::string& name, int repetitions, Work work) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, work](benchmark::State& state) {
                                     for (auto _ : state) {
                                         const double start = cpuNow();
                                         work();
                                         const double used = cpuNow() - start;
                                         state.SetIterationTime(used);
                                         auto& [sum, n] = totals()[name];
                                         sum += used;
                                         ++n;
                                     }
                                 })
        ->UseManualTime()
        ->Iterations(repetitions)
        ->Unit(benchmark::kMillisecond);
}

AXLevel level(const QRect& frame, const char* role, const char* name) {
    AXLevel l;
    l.frame = QRectF(frame);
    l.role = QString::fromLatin1(role);
    l.name = QString::fromLatin1(name);
    l.selector = QStringLiteral("#send.primary");
    return l;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("session_overlay: no X display, nothing measured\n");
        return 0;
    }
    QApplication app(argc, argv);
    auto connection = platform::x11::Connection::open();
    auto shapesConnection = platform::x11::Connection::open();
    auto ax = platform::atspi::AtspiAccessibility::open(1.0);
    desktop::WindowManager wm;
    TestWindow window;
    QTemporaryDir dir;
    if (!connection || !shapesConnection || !ax || !wm.start() || !window.start() || !dir.isValid()) {
        std::printf("session_overlay: no display, window manager, accessibility bus or test window\n");
        return 1;
    }
    FakePlatform fake;
    PlatformScope scope(fake);
    platform::x11::X11WindowStack windows(*connection);
    platform::QtScreens screens;
    platform::x11::X11ScreenCapture capture(*connection, screens, QCoreApplication::applicationPid());
    platform::x11::X11WindowShapes shapes(*shapesConnection, fake.fakeScheduler);
    fake.windowStack = &windows;
    fake.accessibility = ax.get();
    fake.windowShapes = &shapes;
    const xcb_screen_t* s = connection->screen();
    const QSize pixels(s->width_in_pixels, s->height_in_pixels);
    const QRectF screen(QPointF(0, 0), QSizeF(pixels));
    fake.fakeScreens.list = {platform::Display{1, screen, screen, 1}};
    const QString size = QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height());

    const QRect a = window.button(), b = window.label();
    if (!waitFor([&] { return !ElementInfo::levels(window.pid(), QRectF(a).center()).isEmpty(); }, 10000)) {
        std::printf("session_overlay: the test window has no accessibility tree\n");
        return 1;
    }
    auto lookup = [&](QPointF point) {
        QList<AXLevel> chain;
        if (auto top = WindowList::top(point))
            chain = ElementInfo::levels(top->pid, point);
        benchmark::DoNotOptimize(chain);
    };
    platform::CaptureFilter filter;
    filter.displayID = capture.shareableContent().displays.value(0).id;
    filter.excludedApps = {QCoreApplication::applicationPid()};
    int shotNumber = 0;
    auto captureAndSave = [&] {
        Shot shot{capture.screenshot(filter, pixels), screen};
        Sender::save(shot.image,
                     QUrl::fromLocalFile(dir.filePath(QStringLiteral("shot-%1.png").arg(++shotNumber))));
        Sender::waitForSaves();
        return shot;
    };

    OverlayManager overlay;
    // Every frame of the running animation, each drawn and handed to the X server.
    auto frames = [&](double seconds) {
        for (double t = 0; t < seconds + OverlayManager::tickInterval; t += OverlayManager::tickInterval) {
            fake.advance(OverlayManager::tickInterval);
            QCoreApplication::processEvents();
        }
        connection->flush();
    };
    auto drawn = [&] { QCoreApplication::processEvents(); };

    const AXLevel onA = level(a, "button", "Press me"), onB = level(b, "label", "A label of the test window");
    bool atA = true;
    // The highlight going to the other widget, every frame of its glide drawn.
    auto glide = [&] {
        const QRect to = atA ? b : a;
        OverlayState state;
        state.holding = true;
        state.hover = atA ? onB : onA;
        state.hoverSteps = 3;
        state.mouse = QRectF(to).center();
        overlay.setState(state);
        frames(OverlayManager::moveDuration);
        atA = !atA;
    };
    auto hoverChange = [&] {
        lookup(QRectF(atA ? b : a).center());
        glide();
    };
    auto commentCycle = [&] {
        OverlayState state;
        state.holding = true;
        state.mouse = QPointF(a.left() - 80, a.top() - 40);
        overlay.setState(state);
        drawn();
        // The pointer travels onto the widget; the lookup finds it as it arrives.
        for (int i = 1; i <= 10; ++i) {
            state.mouse += QPointF(8, 4);
            if (i == 10) {
                lookup(state.mouse);
                state.hover = onA;
                state.hoverSteps = 3;
            }
            overlay.setState(state);
            drawn();
        }
        frames(OverlayManager::appearDuration);
        // The click: the screen is taken and the box waits for its comment.
        Shot shot{capture.screenshot(filter, pixels), screen};
        state.hover.reset();
        state.pending = QRectF(a);
        state.nextNumber = 2;
        overlay.setState(state);
        drawn();
        // Return: the shot is stored, the box fades.
        Sender::save(shot.image,
                     QUrl::fromLocalFile(dir.filePath(QStringLiteral("shot-%1.png").arg(++shotNumber))));
        auto thumbnail = Sender::thumbnail(QRectF(a), shot);
        benchmark::DoNotOptimize(thumbnail);
        state.pending.reset();
        state.holding = false;
        overlay.setState(state);
        frames(OverlayManager::fadeDuration);
        Sender::waitForSaves();
    };

    desktop::Compositor cm;
    registerCpu("lookup/" + size.toStdString(), 40, [&] { lookup(QRectF(a).center()); });
    for (const bool composited : {false, true}) {
        const std::string kind = composited ? "composited" : "plain";
        // A fresh overlay for each kind, the highlight already on the first widget.
        benchmark::RegisterBenchmark(("start/" + kind).c_str(), [&, composited](benchmark::State& state) {
            for (auto _ : state) {
                overlay.hide(false);
                if (composited && !cm.running() && !cm.start())
                    state.SkipWithError("xcompmgr did not start");
                shapes.refresh();
                overlay.show();
                hoverChange();
            }
        })->Iterations(1);
        // The lookup as a session makes it: with the overlay up.
        registerCpu("lookup_shown/" + kind + "/" + size.toStdString(), 40,
                    [&] { lookup(QRectF(a).center()); });
        registerCpu("hover_change/" + kind + "/" + size.toStdString(), 40, hoverChange);
        registerCpu("glide/" + kind + "/" + size.toStdString(), 40, glide);
        registerCpu("capture_png/" + kind + "/" + size.toStdString(), 10, [&] { captureAndSave(); });
        registerCpu("comment_cycle/" + kind + "/" + size.toStdString(), 10, commentCycle);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    overlay.hide(false);
    cm.stop();

    for (const char* kind : {"plain", "composited"}) {
        const std::string k = std::string(kind) + "/" + size.toStdString();
        const double bare = meanMs("lookup/" + size.toStdString()), lookupMs = meanMs("lookup_shown/" + k);
        const double hover = meanMs("hover_change/" + k), frames = meanMs("glide/" + k),
                     cycle = meanMs("comment_cycle/" + k), reference = meanMs("capture_png/" + k);
        std::printf(
            "session_overlay %s %s: hover change %.2f ms CPU = %.2f x one lookup with the overlay up "
            "(%.2f ms; %.2f ms before it is; the highlight's glide alone %.2f ms); comment cycle %.1f ms "
            "CPU = %.2f x one capture + PNG save (%.1f ms)\n",
            kind, size.toUtf8().constData(), hover, lookupMs > 0 ? hover / lookupMs : 0, lookupMs, bare,
            frames, cycle, reference > 0 ? cycle / reference : 0, reference);
    }
    return 0;
}
