// Sender::prepare on a batch of 10 comments whose screenshots are 5120 × 2880 pixels
// (a 2560 × 1440 point display at 2×). Reports the time per comment and the peak memory.
#include "core/Model.h"
#include "core/Sender.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>

namespace {

constexpr int kComments = 10;

// Something that compresses like a screen: gradients, panels, lines of text.
QImage screenLike(int seed) {
    QImage image(5120, 2880, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 5120, 2880);
    g.setColorAt(0, QColor(40 + seed * 5, 60, 90));
    g.setColorAt(1, QColor(220, 200, 180 - seed * 5));
    p.fillRect(image.rect(), g);
    QFont font = QGuiApplication::font();
    font.setPixelSize(26);
    p.setFont(font);
    for (int i = 0; i < 40; ++i) {
        const QRect panel((i * 397 + seed * 53) % 4600, (i * 211) % 2500, 500 + (i % 5) * 60, 300 + (i % 3) * 40);
        p.fillRect(panel, QColor(250, 250, 250 - i));
        p.setPen(QColor(30, 30, 30));
        for (int line = 0; line < 8; ++line)
            p.drawText(panel.adjusted(20, 20 + line * 34, -20, 0), QStringLiteral("Settings item %1 of panel %2 with some text").arg(line).arg(i));
    }
    return image;
}

void BM_Prepare(benchmark::State& state) {
    FakePlatform fake;
    PlatformScope scope(fake);
    TempHome home;
    fake.fakeEnv.setHome(home.path());
    FeedbackStore store;
    for (int i = 0; i < kComments; ++i) {
        FeedbackComment c;
        c.text = QStringLiteral("Comment %1").arg(i + 1);
        c.rect = QRectF(200 + i * 180, 150 + i * 110, 320, 90);
        c.shotBounds = QRectF(0, 0, 2560, 1440);
        c.shotURL = store.newShotURL();
        c.createdAt = QDateTime::currentDateTime();
        Sender::write(screenLike(i), *c.shotURL);
        store.append(c);
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Sender::prepare(store));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["ms_per_comment"] = seconds * 1000 / double(state.iterations() * kComments);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
