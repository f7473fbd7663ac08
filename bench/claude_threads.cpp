// ClaudeDestination::threads() on a Claude home with 2,000 session logs in 300 project
// folders, most of them over 10 MB (sparse: only their heads hold records), and 50 live
// session files. Reports the time per call and how much the peak memory grew while reading.
#include "ListThreads.h"
#include "ProcStatus.h"
#include "delivery/Channel.h"
#include "delivery/ClaudeCode.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <utime.h>

namespace {

constexpr int kLogs = 2000;
constexpr int kProjects = 300;
constexpr int kLive = 50;
constexpr qint64 kBigLog = 10 * 1024 * 1024 + 4096;

QByteArray line(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
}

void makeHome(const QString& claude, const QDateTime& now) {
    for (int i = 0; i < kLogs; ++i) {
        const QString folder = claude + QStringLiteral("/projects/-work-project-%1").arg(i % kProjects);
        QDir().mkpath(folder);
        const QString path =
            folder + QStringLiteral("/%1-4e1f-9a2b-session.jsonl").arg(i, 8, 10, QLatin1Char('0'));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(line({{"type", "summary"}, {"summary", QStringLiteral("Session %1").arg(i)}}));
        file.write(
            line({{"entrypoint", "cli"},
                  {"cwd", QStringLiteral("/work/project-%1").arg(i % kProjects)},
                  {"type", "user"},
                  {"message", QJsonObject{{"role", "user"}, {"content", QString(2000, QLatin1Char('w'))}}}}));
        for (int r = 0; r < 60; ++r)
            file.write(line({{"type", "assistant"},
                             {"message", QJsonObject{{"content", QString(1500, QLatin1Char('a'))}}}}));
        if (i % 10 != 0)
            file.resize(kBigLog); // a hole: the head is real, the rest reads as zeros
        file.close();
        // Spread over 28 days, so about half are within the recent window.
        const time_t when = time_t(now.toSecsSinceEpoch() - qint64(i) * 1209);
        utimbuf times{when, when};
        ::utime(QFile::encodeName(path).constData(), &times);
    }
    QDir().mkpath(claude + QStringLiteral("/sessions"));
    for (int i = 0; i < kLive; ++i) {
        QFile file(claude + QStringLiteral("/sessions/%1.json").arg(i));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(line({{"pid", qint64(::getpid())},
                         {"sessionId", QStringLiteral("live-%1").arg(i)},
                         {"cwd", QStringLiteral("/work/project-%1").arg(i)},
                         {"updatedAt", double(now.toMSecsSinceEpoch())},
                         {"status", "idle"}}));
    }
}

// A fake platform whose Claude home is a scratch folder, its clock standing at `now`.
struct ClaudeHome {
    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString claude = home.file(QStringLiteral("claude"));

    ClaudeHome() {
        fake.fakeClock.setNow(now);
        fake.fakeEnv.setHome(home.path());
        fake.fakeEnv.setValue(QStringLiteral("CLAUDE_CONFIG_DIR"), claude);
    }
};

void BM_ClaudeThreads(benchmark::State& state) {
    ClaudeHome claude;
    makeHome(claude.claude, claude.now);
    Channel::Hub hub(claude.home.file(QStringLiteral("hub.sock")));
    ClaudeDestination::HubScope useHub(hub);
    ClaudeDestination destination;

    benchmark::DoNotOptimize(destination.threads()); // warm the page cache
    const long before = peakKB();
    listEachIteration(state, destination);
    state.counters["peak_growth_MB"] = double(peakKB() - before) / 1024;
}
BENCHMARK(BM_ClaudeThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Five logs whose first prompt is 88 KB of unclosed "<br>" tags: cleaning the title by
// the tag expression itself took seconds per log.
void BM_ClaudeThreadsHostilePrompts(benchmark::State& state) {
    ClaudeHome claude;
    QDir().mkpath(claude.claude + QStringLiteral("/projects/p"));
    for (int i = 0; i < 5; ++i) {
        QFile file(claude.claude + QStringLiteral("/projects/p/hostile-%1.jsonl").arg(i));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(line({{"entrypoint", "cli"},
                         {"type", "user"},
                         {"message", QJsonObject{{"content", QStringLiteral("<br>").repeated(22000)}}}}));
    }
    Channel::Hub hub(claude.home.file(QStringLiteral("hub.sock")));
    ClaudeDestination::HubScope useHub(hub);
    ClaudeDestination destination;
    listEachIteration(state, destination);
}
BENCHMARK(BM_ClaudeThreadsHostilePrompts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
