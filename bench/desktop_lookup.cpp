// Hover lookup (window at a point and the element chain under it) against a Qt test
// window, and one picture of the whole display. Needs an X display and the accessibility
// bus: ./build.sh bench runs it under Xvfb (1920 x 1080) and a D-Bus session.
#include "DesktopBench.h"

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
    DesktopServices services;
    if (!services.open("desktop_lookup"))
        return 1;
    const QPointF point = QRectF(services.window.button()).center();

    registerPerCall("hover_lookup", 200, [&](benchmark::State& state) {
        const QList<AXLevel> chain = services.lookup(point);
        benchmark::DoNotOptimize(chain);
        if (chain.isEmpty())
            state.SkipWithError("nothing under the pointer");
    });
    const std::string capture = "capture_" + services.sizeName().toStdString();
    registerPerCall(capture.c_str(), 60, [&](benchmark::State&) {
        QImage shot = services.screenshot();
        benchmark::DoNotOptimize(shot);
    });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
