// Sender::prepare on batches of screenshots of a 1920 × 1080 point display at 1× and at 2×
// (1920 × 1080 and 3840 × 2160 pixels), beside one plain libdeflate encode (the pictures'
// level) of the same frame's PNG rows: the reference a comment's CPU is held against. The
// reference is libdeflate's compression alone, rows laid out and output buffer allocated
// beforehand, so that it does not move with what the program's own PNG writer costs;
// png_ms, beside it, is that writer's whole encode of the same frame (SenderPng::encode).
//
//   bench_sender_prepare                     1, 10 and 20 comments on all workers, 10 on 4
//   bench_sender_prepare COMMENTS [WORKERS]  one batch; WORKERS 0 (or left out): the default
//   SENDER_BENCH_SIZES=WxH,...               the screenshot sizes (default 1920x1080,3840x2160)
//   SENDER_BENCH_RUNS=n                      prepares per batch (default 5)
//   SENDER_BENCH_KEEP=dir                    keep the pictures of the last batch in dir
//   SENDER_BENCH_COMPARE=dir                 compare them, pixel for pixel, with a kept dir
//   SENDER_BENCH_VERBOSE=1                   every run's figures
//
// For each batch it prints the medians over the runs of the wall time and the CPU time
// (all threads) per comment, the reference encode's CPU, measured before and after every run,
// each run's CPU per comment over the mean of its two references (the median over the runs,
// and the most), the same median over the writer's whole encode (x_png, measured once a
// batch), the same median over the reference taken under the prepare's own load (x_same_load,
// see below), the page faults per comment (each a page first touched: a count that, unlike CPU
// time, does not drift with the machine), the largest memory any one prepare added on top of
// what the process held before it (the fixture is built, and its screenshots written,
// beforehand), and the sizes of the files. Run it under `taskset -c 0-3` for the figures on
// 4 cores.
//
// Two references, two ratios:
//   x_one_encode  CPU per comment over one encode on one otherwise idle thread (ref_ms): what
//                 the work costs against the plainest way of doing it.
//   x_same_load   CPU per comment over an encode run under the load the prepare itself puts
//                 on the machine (load_ms): as many encodes at once as the prepare runs
//                 workers, each on its own thread, the same frames dealt out to them the way
//                 the prepare deals out its comments, CPU per encode. Cores that share caches
//                 and memory bandwidth make every encode dearer when many run at once; this
//                 ratio leaves that out and shows what the prepare costs beyond it.
#include "ProcStatus.h"
#include "core/Model.h"
#include "core/Sender.h"
#include "core/SenderPng.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <libdeflate.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// Something that compresses like a screen: gradients, panels, lines of text.
QImage screenLike(int seed, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    // Laid out at 5120 × 2880 and scaled to the size asked for.
    p.scale(size.width() / 5120.0, size.height() / 2880.0);
    QLinearGradient g(0, 0, 5120, 2880);
    g.setColorAt(0, QColor(40 + seed * 5, 60, 90));
    g.setColorAt(1, QColor(220, 200, 180 - seed * 5));
    p.fillRect(QRect(0, 0, 5120, 2880), g);
    QFont font = QGuiApplication::font();
    font.setPixelSize(26);
    p.setFont(font);
    for (int i = 0; i < 40; ++i) {
        const QRect panel((i * 397 + seed * 53) % 4600, (i * 211) % 2500, 500 + (i % 5) * 60,
                          300 + (i % 3) * 40);
        p.fillRect(panel, QColor(250, 250, 250 - i));
        p.setPen(QColor(30, 30, 30));
        for (int line = 0; line < 8; ++line)
            p.drawText(panel.adjusted(20, 20 + line * 34, -20, 0),
                       QStringLiteral("Settings item %1 of panel %2 with some text").arg(line).arg(i));
    }
    return image;
}

// Page faults the process took so far, each a page of memory first touched (or mapped in).
long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The peak resident size while something runs, above what was resident when it started:
// the kernel's high-water mark, reset beforehand, and where that cannot be reset a thread
// sampling the resident size every millisecond.
class PeakMemory {
public:
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        base_ = statusKB("VmRSS");
        kernel_ = statusKB("VmHWM") <= base_ + 64;
        peak_ = base_;
        if (!kernel_)
            sampler_ = std::thread([this] {
                while (!stop_) {
                    peak_ = std::max(peak_.load(), statusKB("VmRSS"));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    }
    // MB added.
    double stop() {
        if (kernel_)
            return double(statusKB("VmHWM") - base_) / 1024;
        stop_ = true;
        sampler_.join();
        return double(peak_ - base_) / 1024;
    }

private:
    long base_ = 0;
    bool kernel_ = true;
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread sampler_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double kB(const QString& path) {
    return double(QFileInfo(path).size()) / 1024;
}

// The raw screenshots, written once by Sender::save and copied into every batch.
struct ShotCache {
    QString folder;
    std::vector<QString> files;
    double saveCpuMs = 0;  // per screenshot, of the background write
    double saveWallMs = 0; // per screenshot
};

ShotCache makeShots(const QString& folder, int count, QSize size) {
    ShotCache cache;
    cache.folder = folder;
    QDir().mkpath(folder);
    double cpu = 0;
    double wall = 0;
    for (int i = 0; i < count; ++i) {
        const QImage image = screenLike(i, size);
        const QString file = folder + QStringLiteral("/shot-%1.png").arg(i);
        const double c0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        Sender::save(image, QUrl::fromLocalFile(file));
        Sender::waitForSaves();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpuSeconds() - c0;
        cache.files.push_back(file);
    }
    cache.saveCpuMs = cpu * 1000 / count;
    cache.saveWallMs = wall * 1000 / count;
    return cache;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// The reference: CPU milliseconds of one libdeflate encode of a screenshot's PNG rows (a
// filter byte and R G B bytes a pixel, as the pictures are written), at the pictures' level,
// on this thread: the mean over the very frames a batch's comments show, as often as they
// show them (frames compress up to a third faster or slower than one another). On a busy
// machine the CPU a piece of work costs drifts from minute to minute, so it is measured
// beside every prepare.
class Reference {
public:
    Reference(QSize size, int frames) {
        for (int i = 0; i < frames; ++i) {
            const QImage image = screenLike(i, size);
            frames_.push_back(image);
            const size_t rowBytes = size_t(image.width()) * 3 + 1;
            std::vector<uchar> rows(rowBytes * size_t(image.height()));
            for (int y = 0; y < image.height(); ++y) {
                uchar* d = rows.data() + rowBytes * size_t(y);
                *d++ = 0;
                const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x, d += 3) {
                    d[0] = uchar(qRed(px[x]));
                    d[1] = uchar(qGreen(px[x]));
                    d[2] = uchar(qBlue(px[x]));
                }
            }
            rows_.push_back(std::move(rows));
        }
        libdeflate_compressor* c = libdeflate_alloc_compressor(SenderPng::kPictureLevel);
        out_.resize(libdeflate_zlib_compress_bound(c, rows_.front().size()));
        libdeflate_free_compressor(c);
        std::fill(out_.begin(), out_.end(), uchar(0)); // faulted in before it is timed
    }
    // libdeflate alone, for a batch of this many comments.
    double encodeCpuMs(int comments) const;
    // The same with `workers` encodes at once, each on its own thread, CPU per encode.
    double loadedEncodeCpuMs(int comments, int workers) const;
    // The program's writer, from the 32-bit frame to the PNG file's bytes.
    double pngCpuMs(int comments) const;

private:
    std::vector<QImage> frames_;
    std::vector<std::vector<uchar>> rows_;
    mutable std::vector<uchar> out_;
};

// Frame i % frames for comment i, as runBatch gives them out. A batch that shows fewer than
// three frames has each measured three times (the median), so that one slow moment of the
// machine does not make its reference.
double perComment(int comments, size_t frames, const std::function<double(size_t)>& costOf) {
    double sum = 0;
    const size_t used = std::min(frames, size_t(comments));
    for (size_t f = 0; f < used; ++f) {
        const size_t shows = size_t(comments) / frames + (f < size_t(comments) % frames ? 1 : 0);
        std::vector<double> ms{costOf(f)};
        while (used < 3 && ms.size() < 3)
            ms.push_back(costOf(f));
        sum += median(ms) * double(shows);
    }
    return sum / comments;
}

double Reference::encodeCpuMs(int comments) const {
    return perComment(comments, rows_.size(), [&](size_t f) {
        const std::vector<uchar>& rows = rows_[f];
        const double a = threadCpuMs();
        libdeflate_compressor* c = libdeflate_alloc_compressor(SenderPng::kPictureLevel);
        const size_t n = libdeflate_zlib_compress(c, rows.data(), rows.size(), out_.data(), out_.size());
        libdeflate_free_compressor(c);
        const double ms = threadCpuMs() - a;
        if (n == 0)
            std::fprintf(stderr, "the reference encode failed\n");
        return ms;
    });
}

double Reference::loadedEncodeCpuMs(int comments, int workers) const {
    workers = std::max(1, std::min(workers, comments));
    // Each thread's output buffer is its own, faulted in before anything is timed.
    std::vector<std::vector<uchar>> outs(size_t(workers), std::vector<uchar>(out_.size(), uchar(1)));
    // A batch of fewer than three comments is measured three times (the median), as above.
    const int rounds = comments < 3 ? 3 : 1;
    std::vector<double> perRound;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> cpu(size_t(workers), 0);
        std::barrier start(workers);
        std::vector<std::thread> threads;
        for (int t = 0; t < workers; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                // Comment i shows frame i % frames, and the workers take the comments in turn.
                for (int i = t; i < comments; i += workers) {
                    const std::vector<uchar>& rows = rows_[size_t(i) % rows_.size()];
                    std::vector<uchar>& out = outs[size_t(t)];
                    const double a = threadCpuMs();
                    libdeflate_compressor* c = libdeflate_alloc_compressor(SenderPng::kPictureLevel);
                    const size_t n =
                        libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size());
                    libdeflate_free_compressor(c);
                    cpu[size_t(t)] += threadCpuMs() - a;
                    if (n == 0)
                        std::fprintf(stderr, "the reference encode failed\n");
                }
            });
        for (std::thread& t : threads)
            t.join();
        double sum = 0;
        for (const double ms : cpu)
            sum += ms;
        perRound.push_back(sum / comments);
    }
    return median(perRound);
}

double Reference::pngCpuMs(int comments) const {
    return perComment(comments, frames_.size(), [&](size_t f) {
        const double a = threadCpuMs();
        const QByteArray bytes = SenderPng::encode(frames_[f], SenderPng::kPictureLevel);
        const double ms = threadCpuMs() - a;
        if (bytes.isEmpty())
            std::fprintf(stderr, "the writer's encode failed\n");
        return ms;
    });
}

struct Figures {
    double wallMs = 0;
    double cpuPerCommentMs = 0;
    double referenceMs = 0; // the median of the references measured beside the runs
    double perEncode = 0;   // the median over the runs of each run's CPU per comment ÷ its reference
    double mostPerEncode = 0;
    double perPng = 0;    // the median CPU per comment ÷ the writer's encode of the same frames
    double loadedMs = 0;  // the median of the references under the prepare's load
    double perLoaded = 0; // the median over the runs of each run's CPU per comment ÷ those
    double addedMB = 0;
    double faultsPerComment = 0; // the median over the runs
    double screenKB = 0;
    double cropKB = 0;
};

Figures runBatch(FakePlatform& fake, const ShotCache& shots, const Reference& reference, QSizeF points,
                 int comments, int workers, int runs, const QString& keep) {
    TempHome home;
    fake.fakeEnv.setHome(home.path());
    Figures f;
    {
        FeedbackStore store;
        for (int i = 0; i < comments; ++i) {
            FeedbackComment c;
            c.text = QStringLiteral("Comment %1").arg(i + 1);
            c.rect = QRectF(100 + (i % 10) * 130, 80 + (i % 10) * 70 + (i / 10) * 30, 320, 90);
            c.shotBounds = QRectF(QPointF(0, 0), points);
            c.shotURL = store.newShotURL();
            c.createdAt = QDateTime::currentDateTime();
            QFile::copy(shots.files[size_t(i) % shots.files.size()], c.shotURL->toLocalFile());
            store.append(c);
        }
        Sender::setPictureWorkers(workers);
        const int running = Sender::pictureWorkers(store.comments());
        std::vector<double> wall;
        std::vector<double> cpu;
        std::vector<double> faults;
        // Each run is held against the references measured just before and just after it.
        std::vector<double> references{reference.encodeCpuMs(comments)};
        std::vector<double> ratios;
        std::vector<double> loaded{reference.loadedEncodeCpuMs(comments, running)};
        std::vector<double> loadedRatios;
        for (int r = 0; r < runs; ++r) {
            PeakMemory memory;
            const long f0 = pageFaults();
            const double c0 = cpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            const PreparedPrompt p = Sender::prepare(store);
            wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() *
                           1000);
            cpu.push_back((cpuSeconds() - c0) * 1000 / comments);
            faults.push_back(double(pageFaults() - f0) / comments);
            const double added = memory.stop();
            references.push_back(reference.encodeCpuMs(comments));
            ratios.push_back(cpu.back() / ((references[references.size() - 2] + references.back()) / 2));
            loaded.push_back(reference.loadedEncodeCpuMs(comments, running));
            loadedRatios.push_back(cpu.back() / ((loaded[loaded.size() - 2] + loaded.back()) / 2));
            if (qEnvironmentVariableIsSet("SENDER_BENCH_VERBOSE"))
                std::fprintf(
                    stderr,
                    "  run %d: %.0f ms, %.1f ms CPU per comment (%.2f x one encode, %.2f x under the "
                    "same load), %.0f MB added, %ld MB resident after\n",
                    r + 1, wall.back(), cpu.back(), ratios.back(), loadedRatios.back(), added,
                    statusKB("VmRSS") / 1024);
            f.addedMB = std::max(f.addedMB, added);
            if (p.crops.size() != comments || p.screens.size() != comments)
                std::fprintf(stderr, "missing pictures: %lld crops, %lld screens\n",
                             qlonglong(p.crops.size()), qlonglong(p.screens.size()));
        }
        Sender::setPictureWorkers(0);
        f.wallMs = median(wall);
        f.cpuPerCommentMs = median(cpu);
        f.faultsPerComment = median(faults);
        f.referenceMs = median(references);
        f.perEncode = median(ratios);
        f.mostPerEncode = *std::max_element(ratios.begin(), ratios.end());
        f.perPng = f.cpuPerCommentMs / reference.pngCpuMs(comments);
        f.loadedMs = median(loaded);
        f.perLoaded = median(loadedRatios);
        const QString folder = store.folder()->toLocalFile();
        for (int n = 1; n <= comments; ++n) {
            f.screenKB += kB(folder + QStringLiteral("/screen-%1.png").arg(n)) / comments;
            f.cropKB += kB(folder + QStringLiteral("/%1.png").arg(n)) / comments;
        }
        if (!keep.isEmpty()) {
            QDir(keep).removeRecursively();
            QDir().mkpath(keep);
            for (int n = 1; n <= comments; ++n)
                for (const QString& name :
                     {QStringLiteral("screen-%1.png").arg(n), QStringLiteral("%1.png").arg(n)})
                    QFile::copy(folder + QLatin1Char('/') + name, keep + QLatin1Char('/') + name);
        }
    }
    return f;
}

// Every picture in `kept` against the same name in `now`, decoded by Qt.
int compare(const QString& kept, const QString& now) {
    int differing = 0;
    const QStringList names = QDir(kept).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QImage a = QImage(kept + QLatin1Char('/') + name).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(now + QLatin1Char('/') + name).convertToFormat(QImage::Format_ARGB32);
        const bool same = !a.isNull() && a == b;
        differing += same ? 0 : 1;
        std::printf("  %-16s %s  %8.1f kB -> %8.1f kB\n", qPrintable(name),
                    same ? "same pixels" : "DIFFERENT  ", kB(kept + QLatin1Char('/') + name),
                    kB(now + QLatin1Char('/') + name));
    }
    std::printf("%lld pictures compared, %d differ\n", qlonglong(names.size()), differing);
    return differing;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<std::pair<int, int>> batches = {{1, 0}, {10, 0}, {20, 0}, {10, 4}};
    if (argc > 1)
        batches = {{std::max(1, std::atoi(argv[1])), argc > 2 ? std::max(0, std::atoi(argv[2])) : 0}};
    const int runs = std::max(1, qEnvironmentVariableIntValue("SENDER_BENCH_RUNS")
                                     ? qEnvironmentVariableIntValue("SENDER_BENCH_RUNS")
                                     : 5);
    const QString keep = qEnvironmentVariable("SENDER_BENCH_KEEP");
    const QString against = qEnvironmentVariable("SENDER_BENCH_COMPARE");

    std::vector<QSize> sizes = {{1920, 1080}, {3840, 2160}};
    if (const QString asked = qEnvironmentVariable("SENDER_BENCH_SIZES"); !asked.isEmpty()) {
        sizes.clear();
        for (const QString& item : asked.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList wh = item.split(QLatin1Char('x'));
            if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0)
                sizes.push_back(QSize(wh[0].toInt(), wh[1].toInt()));
        }
    }

    FakePlatform fake;
    PlatformScope scope(fake);
    int most = 0;
    for (const auto& b : batches)
        most = std::max(most, b.first);
    std::printf("cores %d\n", QThread::idealThreadCount());
    for (const QSize size : sizes) {
        TempHome shotsHome;
        // A display 1920 points wide at whatever scale gives this many pixels.
        const double scale = std::max(1.0, std::round(size.width() / 1920.0));
        const QSizeF points = QSizeF(size) / scale;
        const ShotCache shots = makeShots(shotsHome.file(QStringLiteral("shots")), std::min(most, 10), size);
        double shotKB = 0;
        for (const QString& file : shots.files)
            shotKB += kB(file) / double(shots.files.size());
        const Reference reference(size, int(shots.files.size()));
        std::printf("\n%dx%d pixels (%gx): raw screenshot %.0f kB, written in %.0f ms (%.0f ms CPU); "
                    "reference: one libdeflate encode %.1f ms CPU; png_ms: the writer's encode %.1f ms CPU\n",
                    size.width(), size.height(), scale, shotKB, shots.saveWallMs, shots.saveCpuMs,
                    reference.encodeCpuMs(int(shots.files.size())),
                    reference.pngCpuMs(int(shots.files.size())));
        std::printf("%8s %8s %10s %12s %14s %10s %14s %8s %8s %9s %12s %9s %12s %10s %9s\n", "comments",
                    "workers", "wall_ms", "wall_ms/c", "cpu_ms/comment", "ref_ms", "x_one_encode", "most_x",
                    "x_png", "load_ms", "x_same_load", "faults/c", "added_MB", "screen_kB", "crop_kB");
        for (size_t i = 0; i < batches.size(); ++i) {
            const auto [comments, workers] = batches[i];
            const bool last = i + 1 == batches.size() && size == sizes.back();
            const Figures f =
                runBatch(fake, shots, reference, points, comments, workers, runs, last ? keep : QString());
            std::printf(
                "%8d %8s %10.0f %12.1f %14.1f %10.1f %14.2f %8.2f %8.2f %9.1f %12.2f %9.0f %12.0f %10.0f "
                "%9.1f\n",
                comments, workers ? qPrintable(QString::number(workers)) : "all", f.wallMs,
                f.wallMs / comments, f.cpuPerCommentMs, f.referenceMs, f.perEncode, f.mostPerEncode, f.perPng,
                f.loadedMs, f.perLoaded, f.faultsPerComment, f.addedMB, f.screenKB, f.cropKB);
            std::fflush(stdout);
        }
    }
    if (!against.isEmpty() && !keep.isEmpty())
        return compare(against, keep) == 0 ? 0 : 1;
    return 0;
}
