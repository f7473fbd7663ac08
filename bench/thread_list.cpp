// The review panel's thread picker over 5,000 threads: a search keystroke (filter, group,
// lay the list out again and paint what is in view) and a scroll step (move and repaint
// the visible rows). Both must stay well under a frame (16 ms) for the list to feel live.
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "review/PanelModel.h"
#include "review/ThreadPicker.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// Setup cost grows with this count, but each benchmark builds its list once, before its timed
// loop.
constexpr int kThreads = 5000;

// Every field is computed from the index, so each run gets the same list. Thread 0 is the newest
// and the others follow 173 seconds apart: thread 4999 lies 864,827 seconds back, about ten days.
QList<AgentThread> manyThreads(const QDateTime& now) {
    QList<AgentThread> list;
    list.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        AgentThread t;
        t.id = QStringLiteral("thread-%1").arg(i);
        t.app = AppID::codex;
        t.title = QStringLiteral("Fix the layout of page %1 and its header").arg(i);
        // The remainder spreads the threads over 40 projects of 125 each, and the folder below
        // uses the same number, so subtitle and folder agree.
        t.subtitle = QStringLiteral("project-%1").arg(i % 40);
        t.folder = QStringLiteral("/work/project-%1").arg(i % 40);
        t.updated = now.addSecs(-qint64(i) * 173);
        // The divisors 17, 5 and 3 share no factor, so the flags occur in every combination and
        // the pattern repeats only after 255 threads. Thread 0 has all three.
        t.isRunning = i % 17 == 0;
        t.isSettled = i % 5 == 0;
        if (i % 3 == 0)
            t.source = AgentThread::Source::terminal;
        list.append(t);
    }
    return list;
}

// One picker on the Codex tab with the list seeded, shown at the panel's width.
struct Picker {
    // Declaration order matters: the scope refers to the fake and the view to the model and store,
    // so each is built after what it uses and destroyed before it.
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope shared;
    ThreadStore store{[] { return QList<Kestrel::Project>{}; }};
    PanelModel model{[] { return false; }};
    ThreadPickerView view{model, store, Prefs::shared()};
    QImage canvas;

    Picker() {
        // Pinned before seeding, because the threads' times are counted back from this clock. The
        // list then doesn't depend on the day of the run.
        fake.fakeClock.setNow(QDateTime(QDate(2026, 3, 14), QTime(12, 0)));
        model.setTab(AppID::codex);
        store.seed(AppID::codex, manyThreads(fake.fakeClock.now()));
        view.resize(360, view.sizeHint().height());
        view.show();
        // Delivers the pending show and resize events, so the viewport has its size before the
        // canvas below is cut to it.
        QApplication::processEvents();
        ThreadList* list = view.list();
        canvas = QImage(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // Renders straight into the image instead of waiting for a paint event, so the painting falls
    // inside the caller's timed span. Clearing first keeps the previous frame from showing
    // through.
    void paintList() {
        canvas.fill(Qt::transparent);
        view.list()->viewport()->render(&canvas);
    }
};

void BM_FilterAndRelayout(benchmark::State& state) {
    Picker picker;
    // As plain text, "page 49" occurs in 111 titles (49, 490 to 499, 4900 to 4999), while "header"
    // occurs in all 5,000.
    const QString queries[] = {QStringLiteral("project-1"), QStringLiteral("page 49"), QString(),
                               QStringLiteral("header")};
    int i = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Neighbouring queries differ, so each pass really changes the filter. The 4 must equal
        // the array's length.
        picker.model.setQuery(queries[i++ % 4]);
        picker.paintList();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_keystroke"] = seconds * 1000 / double(state.iterations());
    // Read after the loop, so it describes the last query: after 10 passes that is index 9 % 4 =
    // 1, "page 49".
    state.counters["rows"] = picker.view.list()->rowCount();
}
BENCHMARK(BM_FilterAndRelayout)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollRepaint(benchmark::State& state) {
    Picker picker;
    QScrollBar* bar = picker.view.list()->verticalScrollBar();
    const int step = int(ThreadRow::height()) * 3;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int next = bar->value() + step;
        // Wraps to the top instead of sticking at the end, where later steps would move nothing.
        // With a maximum of 1000 and a step of 150, 900 leads to 0.
        bar->setValue(next > bar->maximum() ? 0 : next);
        picker.paintList();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_step"] = seconds * 1000 / double(state.iterations());
    state.counters["painted_items"] = picker.view.list()->paintedItems();
}
BENCHMARK(BM_ScrollRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
