#pragma once
#include "delivery/Destinations.h"

#include <benchmark/benchmark.h>

// Lists the destination's threads once an iteration and reports how many the last listing
// held.
inline void listEachIteration(benchmark::State& state, Destination& destination) {
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<AgentThread> threads = destination.threads();
        count = threads.size();
        benchmark::DoNotOptimize(threads);
    }
    state.counters["threads"] = double(count);
}
