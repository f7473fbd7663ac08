// Reads of other programs' output and stores that must stay bounded whatever those hold:
// CodexDestination::threads() on 10,000 threads of which 20 carry a 4 MB preview (the
// sort once carried every preview whole), and Proc::runSync on a tool that writes
// without end (its output once grew the program by about 170 MB a second for a minute).
// Reports the time per call and how much the peak memory grew.
#include "ListThreads.h"
#include "ProcStatus.h"
#include "delivery/Codex.h"
#include "delivery/Process.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

void makeState(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "create table projects(id text primary key, name text);"
                 "create table threads(id text primary key, name text, title text, preview text, cwd text,"
                 "  recency_at_ms integer, updated_at_ms integer, updated_at integer, archived integer,"
                 "  project_id text, attached_thread_parent_id text, source text);"
                 "begin;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into threads(id, name, title, preview, cwd, recency_at_ms, archived, source)"
                       " values(?, '', '', ?, '/work/app', ?, 0, 'cli')",
                       -1, &insert, nullptr);
    const QByteArray huge = QByteArray("The header overlaps the search field ").repeated(110000);
    for (int i = 0; i < 10000; ++i) {
        const QByteArray id = QByteArray::number(i);
        const QByteArray preview = i % 500 == 0 ? huge : "Fix the login button " + id;
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, preview.constData(), int(preview.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_CodexThreadsWithHugePreviews(benchmark::State& state) {
    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    fake.fakeEnv.setHome(home.path());
    fake.fakeEnv.setValue(QStringLiteral("CODEX_HOME"), home.path());
    makeState(home.file(QStringLiteral("state_5.sqlite")));
    CodexDestination codex;
    benchmark::DoNotOptimize(codex.threads()); // warm the page cache
    const long before = peakKB();
    listEachIteration(state, codex);
    state.counters["peak_growth_MB"] = double(peakKB() - before) / 1024;
}
BENCHMARK(BM_CodexThreadsWithHugePreviews)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_EndlessToolOutput(benchmark::State& state) {
    TempHome home;
    const QString tool = home.file(QStringLiteral("endless"));
    QFile f(tool);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\nexec cat /dev/zero\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    const long before = peakKB();
    for (auto _ : state) {
        try {
            Proc::runSync(tool, {});
        } catch (const std::exception&) {
        }
    }
    state.counters["peak_growth_MB"] = double(peakKB() - before) / 1024;
}
BENCHMARK(BM_EndlessToolOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
