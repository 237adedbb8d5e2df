// The trace taken at an outage, through a chain of six router namespaces (needs root).
//   bench_path_trace [google benchmark flags]
// BM_TraceAtCut: for h = 1..7 (7: the target's own link), 3 rounds each, the link before hop h
//   is cut and a trace starts, as at an outage's first failed echo, with the default limits
//   (1 s a hop, 5 hops past the last answer). Reports the trace's time (min/median/max), the
//   share of cuts whose trace names hop h-1 as the last that answers, and the time it adds to
//   the DOWN alert of the fast rule: the fast rule says DOWN 5 lost echoes (1.0 s at least)
//   after the first failed one, and the alert waits for the trace only past that.

#include "BenchMain.h"
#include "fixtures/NetnsTopology.h"
#include "fixtures/RouterChain.h"
#include "icmp/PathTracer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// From the first failed echo to DOWN under the fast rule: five more lost at 200 ms at least.
constexpr double kFastDetectionS = 1.0;
constexpr int kRounds = 3;

std::optional<TracedPath> traceOnce(PathTracer& tracer, const QString& target, double* seconds) {
    std::optional<TracedPath> path;
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    tracer.trace(QHostAddress(target), [&](const TracedPath& p) {
        path = p;
        loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(60000);
    loop.exec();
    *seconds = double(t.nsecsElapsed()) / 1e9;
    return path;
}

void BM_TraceAtCut(benchmark::State& state) {
    QString why;
    if (!nvtest::privilegedAvailable(&why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    QString err;
    auto chain = nvtest::RouterChain::create(6, &err);
    if (!chain) {
        state.SkipWithError(qPrintable(err));
        return;
    }
    std::vector<double> times;
    int right = 0;
    int cuts = 0;
    for (auto _ : state) {
        PathTracer tracer;
        for (int round = 0; round < kRounds; ++round)
            for (int hop = 1; hop <= chain->routers() + 1; ++hop) {
                if (!chain->cutBefore(hop)) {
                    state.SkipWithError(qPrintable(chain->lastError()));
                    return;
                }
                double s = 0;
                const auto path = traceOnce(tracer, chain->targetAddress(), &s);
                ++cuts;
                times.push_back(s);
                if (path && path->valid() && !path->reached && path->lastAnswering() == hop - 1)
                    ++right;
                else
                    std::fprintf(stderr, "cut before hop %d: the trace named hop %d\n", hop,
                                 path ? path->lastAnswering() : -1);
                if (!chain->restoreBefore(hop)) {
                    state.SkipWithError(qPrintable(chain->lastError()));
                    return;
                }
            }
    }
    std::sort(times.begin(), times.end());
    state.counters["cuts"] = cuts;
    state.counters["right_share"] = cuts ? double(right) / cuts : 0;
    state.counters["trace_min_s"] = times.front();
    state.counters["trace_median_s"] = times[times.size() / 2];
    state.counters["trace_max_s"] = times.back();
    state.counters["alert_added_max_s"] = std::max(0.0, times.back() - kFastDetectionS);
    state.counters["alert_added_median_s"] =
        std::max(0.0, times[times.size() / 2] - kFastDetectionS);
}
BENCHMARK(BM_TraceAtCut)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

NV_CORE_BENCHMARK_MAIN();
