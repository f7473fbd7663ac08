// Hover lookup (window at a point and the element chain under it) against a Qt test
// window, and one picture of a 1920 x 1080 display. Needs an X display and the
// accessibility bus: ./build.sh bench runs it under Xvfb and a D-Bus session.
#include "x11/DesktopFixture.h"

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtServices.h"
#include "platform/x11/X11Services.h"
#include "session/ElementInfo.h"
#include "session/WindowList.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

double percentile95(const std::vector<double>& v) {
    std::vector<double> s(v);
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[std::max<size_t>(1, size_t(std::ceil(0.95 * double(s.size())))) - 1];
}

template <class Work> void timed(benchmark::State& state, Work work) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// Registers `work` (given the benchmark's state) as a benchmark timed once per call over
// `repetitions` calls, reported as the mean, the spread and the 95th percentile in
// milliseconds.
template <class Work> void registerPerCall(const char* name, int repetitions, Work work) {
    benchmark::RegisterBenchmark(name,
                                 [work](benchmark::State& state) { timed(state, [&] { work(state); }); })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("p95", percentile95)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("desktop_lookup: no X display, nothing measured\n");
        return 0;
    }
    QApplication app(argc, argv);
    auto connection = platform::x11::Connection::open();
    auto ax = platform::atspi::AtspiAccessibility::open(1.0);
    TestWindow window;
    if (!connection || !ax || !window.start()) {
        std::printf("desktop_lookup: no display, accessibility bus or test window\n");
        return 1;
    }
    FakePlatform fake;
    PlatformScope scope(fake);
    platform::x11::X11WindowStack windows(*connection);
    platform::QtScreens screens;
    platform::x11::X11ScreenCapture capture(*connection, screens, QCoreApplication::applicationPid());
    fake.windowStack = &windows;
    fake.accessibility = ax.get();
    const QPointF point = QRectF(window.button()).center();
    if (!waitFor([&] { return !ElementInfo::levels(window.pid(), point).isEmpty(); }, 10000)) {
        std::printf("desktop_lookup: the test window has no accessibility tree\n");
        return 1;
    }

    registerPerCall("hover_lookup", 200, [&](benchmark::State& state) {
        auto top = WindowList::top(point);
        QList<AXLevel> chain;
        if (top)
            chain = ElementInfo::levels(top->pid, point);
        benchmark::DoNotOptimize(chain);
        if (chain.isEmpty())
            state.SkipWithError("nothing under the pointer");
    });

    const auto content = capture.shareableContent();
    platform::CaptureFilter filter;
    filter.displayID = content.displays.value(0).id;
    filter.excludedApps = {QCoreApplication::applicationPid()};
    registerPerCall("capture_1920x1080", 60, [&](benchmark::State&) {
        QImage shot = capture.screenshot(filter, QSize(1920, 1080));
        benchmark::DoNotOptimize(shot);
    });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
