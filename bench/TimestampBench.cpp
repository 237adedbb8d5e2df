// The event list's time stamp on a line (Timestamp::line), in this process, wall time per line.
// No peer. A regression: above twice today's (bench/README.md), as every line shown pays it.
#include "platform/Timestamp.h"

#include <benchmark/benchmark.h>

static void BM_TimestampLine(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Timestamp::line(QStringLiteral("Link UP to 127.0.0.1")));
}
BENCHMARK(BM_TimestampLine);

BENCHMARK_MAIN();
