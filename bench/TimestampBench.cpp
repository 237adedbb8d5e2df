#include "platform/Timestamp.h"

#include <benchmark/benchmark.h>

static void BM_TimestampLine(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Timestamp::line(QStringLiteral("Link UP to 127.0.0.1")));
}
BENCHMARK(BM_TimestampLine);

BENCHMARK_MAIN();
