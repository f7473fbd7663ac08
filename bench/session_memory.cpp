// Resident anonymous memory across three marking sessions: each points at a widget, clicks,
// types and saves 30 comments, opens the review (thumbnails), copies the prompt (every
// picture drawn and written) and clears the batch, then ends. 10 s after each session's end
// it reads RssAnon; the figure is the growth from after the first session to after the
// third, beside the goal's reference of one full-screen picture (1920 × 1080 × 4 bytes).
//
// It is the program's own session controller, overlay, comment card, review panel, prompt
// writer and end-of-session release, on the X display's services when there is one
// (./build.sh bench runs it under Xvfb and a D-Bus session), else on the fakes
// (DesktopSession.h).
//
//   SESSION_BENCH_NO_RELEASE=1   nothing is released after a session (the figure without it)
//   SESSION_BENCH_VERBOSE=1      the allocator's own figures after each session
#include "DesktopSession.h"
#include "ProcStatus.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>

namespace {

// Marking sessions of 30 comments, each through review, copy and clear to its end.
class Sessions : public DesktopSession {
public:
    Sessions() {
        if (desktop)
            std::printf("on the X display: test window, AT-SPI, X11 capture and shapes\n");
    }

    void run(int comments) {
        session->start();
        wait(0.3);
        for (int i = 0; i < comments; ++i) {
            comment(i);
            Sender::waitForSaves();
            QCoreApplication::processEvents();
        }
        letGo();
        made = int(session->store().comments().size());
        session->showPanel(true);
        wait(1);
        session->review().copyPrompt();
        wait(0.5);
        session->review().clearAll();
        wait(ReviewActions::clearWindow + 0.5);
        session->end();
    }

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
                if (qEnvironmentVariableIsSet("SESSION_BENCH_NO_RELEASE"))
                    SessionController::memoryRelease() = [] {};
                const long idle = statusKB("RssAnon");
                long after[3] = {};
                for (int n = 0; n < 3; ++n) {
                    s.run(30);
                    if (s.made != 30) {
                        state.SkipWithError("a session did not make its 30 comments");
                        return;
                    }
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
