// What the session overlay costs on a real X server, in CPU of the whole process (every
// thread), each beside a reference measured in the same run:
//   hover change: the lookup of a widget under the pointer, then the highlight gliding
//   there from the last one with every frame drawn and put on screen; reference: the
//   same lookup alone, made again right after each hover change (the overlay up, the
//   machine as busy as it was), so a load that comes and goes weighs on both alike.
//   comment cycle: a person's comment through the program's own session controller:
//   hold (the hold badge), the pointer moving onto a widget through the input tap's
//   handler (the lookup, the highlight shrinking in), click (the screen captured, the
//   marked box and its badge, the comment card's window opening), the comment typed into
//   the card and Return (the shot stored as PNG with its thumbnail, the card closing, the
//   box fading out), the hold key let go; reference: one capture of the screen and one
//   PNG save of it, made again right after each comment (also printed: the same in a batch
//   of its own before the session).
// Without a compositor and with xcompmgr, at the size of the X screen it runs on:
// ./build.sh bench runs it under Xvfb at 1920 x 1080 and at 3840 x 2160.
#include "DesktopBench.h"
#include "DesktopSession.h"
#include "x11/WindowManager.h"

#include "core/Sender.h"
#include "platform/x11/X11WindowShapes.h"
#include "session/Overlay.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Mean CPU milliseconds per call of each measured piece of work, by name.
std::map<std::string, std::pair<double, int>>& totals() {
    static std::map<std::string, std::pair<double, int>> t;
    return t;
}

double meanMs(const std::string& name) {
    const auto& [sum, n] = totals()[name];
    return n ? sum * 1000 / n : 0;
}

// Runs `work` once, timed by the process's CPU and counted under `name`; what `work`
// answers (false: it failed).
template <class Work> bool measured(benchmark::State& state, const std::string& name, Work work) {
    const double start = cpuNow();
    const bool done = work();
    const double used = cpuNow() - start;
    state.SetIterationTime(used);
    auto& [sum, n] = totals()[name];
    sum += used;
    ++n;
    return done;
}

// Registers `work` as a benchmark timed by the process's CPU per call.
template <class Work> void registerCpu(const std::string& name, int repetitions, Work work) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, work](benchmark::State& state) {
                                     for (auto _ : state)
                                         measured(state, name, [&] {
                                             work();
                                             return true;
                                         });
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
    DesktopServices services;
    auto shapesConnection = platform::x11::Connection::open();
    desktop::WindowManager wm;
    QTemporaryDir dir;
    if (!shapesConnection || !wm.start() || !dir.isValid()) {
        std::printf("session_overlay: no display or window manager\n");
        return 1;
    }
    if (!services.open("session_overlay"))
        return 1;
    FakePlatform& fake = services.fake;
    platform::x11::X11WindowShapes shapes(*shapesConnection, fake.fakeScheduler);
    fake.windowShapes = &shapes;
    const QRectF screen = services.screen();
    fake.fakeScreens.list = {platform::Display{1, screen, screen, 1}};
    const QString size = services.sizeName();

    const QRect a = services.window.button(), b = services.window.label();
    auto lookup = [&](QPointF point) { benchmark::DoNotOptimize(services.lookup(point)); };
    int shotNumber = 0;
    auto captureAndSave = [&] {
        Shot shot{services.screenshot(), screen};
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
        services.connection->flush();
    };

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
    // A hover change, then the lookup it made (of the widget it went to) alone.
    auto hoverChanges = [&](const std::string& name, const std::string& reference) {
        benchmark::RegisterBenchmark(name.c_str(),
                                     [&, name, reference](benchmark::State& state) {
                                         for (auto _ : state) {
                                             const QPointF to = QRectF(atA ? b : a).center();
                                             measured(state, name, [&] {
                                                 hoverChange();
                                                 return true;
                                             });
                                             const double start = cpuNow();
                                             lookup(to);
                                             auto& [sum, n] = totals()[reference];
                                             sum += cpuNow() - start;
                                             ++n;
                                         }
                                     })
            ->UseManualTime()
            ->Iterations(40)
            ->Unit(benchmark::kMillisecond);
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
        // The reference is the lookup as a session makes it: with the overlay up.
        hoverChanges("hover_change/" + kind + "/" + size.toStdString(),
                     "lookup_shown/" + kind + "/" + size.toStdString());
        registerCpu("glide/" + kind + "/" + size.toStdString(), 40, glide);
        registerCpu("capture_png/" + kind + "/" + size.toStdString(), 10, [&] { captureAndSave(); });
        // A session of the program's own on the same desktop, the hover part's overlay put
        // away; one comment first, so what the first card and box make once is not counted.
        const std::string cycle = "comment_cycle/" + kind + "/" + size.toStdString();
        const std::string paired = "capture_png_paired/" + kind + "/" + size.toStdString();
        benchmark::RegisterBenchmark(
            cycle.c_str(),
            [&, cycle, paired](benchmark::State& state) {
                overlay.hide(false);
                DesktopSession user(&services.window);
                double stepStart = cpuNow();
                bool counting = false;
                user.passed = [&](const char* step) {
                    const double now = cpuNow();
                    if (counting) {
                        auto& [sum, n] = totals()[cycle + "/" + step];
                        sum += now - stepStart;
                        ++n;
                    }
                    stepStart = now;
                };
                user.session->start();
                user.wait(1);
                int comment = 0;
                auto one = [&] {
                    stepStart = cpuNow();
                    const bool done = user.comment(comment++, 10, true);
                    user.letGo();
                    const bool out =
                        done && user.waitUntil([&] { return !user.session->overlay().fading(); }, 2);
                    Sender::waitForSaves(); // the comment's shot is written within its own cycle
                    return out;
                };
                if (!one())
                    state.SkipWithError("the first comment did not come");
                counting = true;
                for (auto _ : state) {
                    if (!measured(state, cycle, one))
                        state.SkipWithError("a comment did not come");
                    // The reference made again right after each comment, the session still
                    // on: a load that comes and goes weighs on both alike.
                    const double start = cpuNow();
                    captureAndSave();
                    auto& [sum, n] = totals()[paired];
                    sum += cpuNow() - start;
                    ++n;
                }
                user.session->end();
                user.wait(SessionController::releaseDelay + 0.5);
            })
            ->UseManualTime()
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond);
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
                     cycle = meanMs("comment_cycle/" + k), reference = meanMs("capture_png_paired/" + k),
                     batch = meanMs("capture_png/" + k);
        std::printf(
            "session_overlay %s %s: hover change %.2f ms CPU = %.2f x one lookup with the overlay up "
            "(%.2f ms; %.2f ms before it is; the highlight's glide alone %.2f ms); comment cycle %.1f ms "
            "CPU = %.2f x one capture + PNG save (%.1f ms right after each comment; %.1f ms in a batch of "
            "their own)\n",
            kind, size.toUtf8().constData(), hover, lookupMs > 0 ? hover / lookupMs : 0, lookupMs, bare,
            frames, cycle, reference > 0 ? cycle / reference : 0, reference, batch);
        std::printf("  the cycle's steps, ms CPU:");
        for (const char* step : {"pointing", "click", "card opening", "typing", "closing"})
            std::printf(" %s %.1f;", step, meanMs("comment_cycle/" + k + "/" + step));
        std::printf("\n");
    }
    return 0;
}
