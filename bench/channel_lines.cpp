// The channel's line reader on one long line that arrives in 16 KB reads (the hub's read
// size): every byte should be looked at once, not once per read.
#include "delivery/LineReader.h"

#include <benchmark/benchmark.h>

namespace {

void BM_LongLineInSmallReads(benchmark::State& state) {
    const qsizetype total = state.range(0);
    const QByteArray chunk(16384, 'x');
    for (auto _ : state) {
        Channel::LineReader reader;
        int lines = 0;
        for (qsizetype sent = 0; sent < total; sent += chunk.size())
            reader.append(chunk.constData(), chunk.size(), [&](const QByteArray&) { ++lines; });
        reader.append("\n", 1, [&](const QByteArray&) { ++lines; });
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_LongLineInSmallReads)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
