// The welcome window's how-it-works step while its stage plays, as a share of one core,
// beside a bare widget of the stage's size repainted at the same frame rate (what any
// animation of that size costs Qt here). It also counts the frames the stage's clock
// delivered against the display's frames (ticks_pct: a stage that falls behind shows) and
// the share of them that changed the stage's picture and were drawn (paints_pct).
//
// Runs on the platform Qt picks: offscreen when there is no display; ./build.sh bench runs
// it under Xvfb too when a display is there.
#include "core/Settings.h"
#include "onboarding/HowItWorksStep.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"
#include "style/Shadow.h"
#include "style/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A window like the onboarding's: the window colour behind the step.
std::unique_ptr<QWidget> window(QWidget* content) {
    auto w = std::make_unique<QWidget>();
    w->setFixedSize(440, 600);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Theme::window());
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(w.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return w;
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop for `seconds` and reports the process's CPU over that time as a share
// of one core.
void measure(benchmark::State& state, QWidget* shown, QWidget* counted, double frameInterval,
             StageView* stage = nullptr) {
    constexpr double seconds = 4;
    PaintCounter counter;
    counted->installEventFilter(&counter);
    int ticks = 0;
    if (stage)
        QObject::connect(stage, &StageView::timeChanged, &counter, [&ticks] { ++ticks; });
    shown->show();
    // Let the first frames (and the first blurs) settle before measuring.
    QEventLoop warm;
    QTimer::singleShot(500, &warm, &QEventLoop::quit);
    warm.exec();
    for (auto _ : state) {
        counter.paints = 0;
        ticks = 0;
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        QElapsedTimer wall;
        wall.start();
        const double c0 = cpuSeconds();
        loop.exec();
        const double cpu = cpuSeconds() - c0, elapsed = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        state.counters["core_pct"] = 100 * cpu / elapsed;
        const int frames = stage ? ticks : counter.paints;
        state.counters["ticks_pct"] = 100 * frames / (elapsed / frameInterval);
        state.counters["paints_pct"] = frames ? 100.0 * counter.paints / frames : 0;
        state.counters["ms_per_frame"] = counter.paints ? 1000 * cpu / counter.paints : 0;
    }
    shown->hide();
    counted->removeEventFilter(&counter);
}

// The reference: a widget of the stage's size with some fill and text, redrawn every frame.
class Bare : public QWidget {
public:
    Bare() {
        setFixedSize(int(stage::width), int(stage::height));
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    }
    void start(double interval) { timer_.start(int(std::round(interval * 1000))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Theme::accent());
        p.drawRoundedRect(QRectF(20 + frame_ % 100, 40, 120, 60), 9, 9);
        p.drawText(QRectF(20, 120, 300, 20), QStringLiteral("Frame %1").arg(frame_++));
    }

private:
    QTimer timer_;
    int frame_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(13);
    QApplication::setFont(font);

    FakePlatform fake;
    platform::QtClock clock;
    platform::QtScheduler scheduler;
    fake.clock = &clock;
    fake.scheduler = &scheduler;
    PlatformScope scope(fake);
    Prefs::SharedScope prefs;

    auto* step = new HowItWorksStep(Prefs::shared());
    auto stepWindow = window(step);
    const double interval = step->stage()->frameInterval();
    benchmark::RegisterBenchmark(
        "welcome_stage_playing",
        [&](benchmark::State& s) { measure(s, stepWindow.get(), step->stage(), interval, step->stage()); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("reference_bare_widget_each_frame",
                                 [&](benchmark::State& s) {
                                     auto* bare = new Bare;
                                     auto bareWindow = window(bare);
                                     bare->start(interval);
                                     measure(s, bareWindow.get(), bare, interval);
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("shadow cache: %d pictures, %lld kB, %lld blurs, %lld reuses\n", shadowCacheUse().pictures,
                shadowCacheUse().bytes / 1024, shadowCacheUse().misses, shadowCacheUse().hits);
    return 0;
}
