// The DEGRADED rule over simulated echoes (the pure judge on a test clock, no sockets): time
// from a loss step to DEGRADED over 30 steps, beside the arithmetic's mean, at five echoes a
// second and at one; false DEGRADED in simulated hours of usual loss; and the judge's CPU per
// echo (what a window costs each of 100 targets at five echoes a second).
#include "history/MinuteSummary.h"
#include "monitor/DegradedJudge.h"
#include "monitor/DegradedSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kSteps = 30;

struct Sim {
    DegradedJudge Judge{DegradedSettings{}};
    std::mt19937_64 Rng;
    qint64 NowMs = 1'800'000'000'000;
    double StepMs;

    Sim(double perSecond, double usualLoss, unsigned seed) : Rng(seed), StepMs(1000.0 / perSecond) {
        MinuteSummary day;
        for (int i = 0; i < int(86400 * perSecond); ++i)
            day.addEcho(unit() >= usualLoss, 20'000);
        Judge.setBaseline(DegradedBaseline::fromSummary(day));
    }
    double unit() { return double(Rng()) / double(std::mt19937_64::max()); }
    // Seconds until the judge changes, or -1 after seconds without a change.
    double run(double loss, double seconds) {
        const qint64 start = NowMs;
        while (NowMs - start < qint64(seconds * 1000)) {
            NowMs += qint64(StepMs);
            if (Judge.add(NowMs, unit() >= loss, 20) != DegradedJudge::Change::None)
                return double(NowMs - start) / 1000.0;
        }
        return -1;
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// args: echoes a second x 10, usual loss in 0.1 %, step's loss in %.
void BM_LossStepToDegraded(benchmark::State& state) {
    const double perSecond = double(state.range(0)) / 10;
    const double usual = double(state.range(1)) / 1000;
    const double step = double(state.range(2)) / 100;
    std::vector<double> times;
    int missed = 0;
    for (auto _ : state) {
        times.clear();
        missed = 0;
        for (int i = 0; i < kSteps; ++i) {
            Sim s(perSecond, usual, 1000u + unsigned(i));
            s.run(usual, 600); // a full window at the usual loss first
            const double t = s.run(step, 1800);
            if (t < 0)
                ++missed;
            else
                times.push_back(t);
        }
    }
    Sim shape(perSecond, usual, 1);
    const int n = std::max(DegradedJudge::kMinEchoes, int(300 * perSecond));
    const int k = shape.Judge.lossBound(n);
    state.counters["median_s"] = times.empty() ? -1 : percentile(times, 0.5);
    state.counters["p95_s"] = times.empty() ? -1 : percentile(times, 0.95);
    state.counters["arithmetic_mean_s"] =
        (k - std::max(usual, DegradedJudge::kUsualLossFloor) * n) / (perSecond * (step - usual));
    state.counters["not_raised_in_30min"] = missed;
}
BENCHMARK(BM_LossStepToDegraded)
    ->Args({50, 0, 10})
    ->Args({50, 0, 20})
    ->Args({50, 5, 10})
    ->Args({50, 5, 20})
    ->Args({50, 20, 10})
    ->Args({50, 20, 20})
    ->Args({10, 5, 10})
    ->Args({10, 5, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// args: echoes a second x 10, usual loss in 0.1 %, simulated hours.
void BM_FalseDegradedAtUsualLoss(benchmark::State& state) {
    const double perSecond = double(state.range(0)) / 10;
    const double usual = double(state.range(1)) / 1000;
    const int hours = int(state.range(2));
    int raised = 0;
    for (auto _ : state) {
        Sim s(perSecond, usual, 77);
        raised = 0;
        double left = hours * 3600.0;
        while (left > 0) {
            const double t = s.run(usual, left);
            if (t < 0)
                break;
            ++raised;
            left -= t;
            s.Judge.reset();
        }
    }
    state.counters["false_degraded"] = raised;
    state.counters["hours"] = hours;
}
BENCHMARK(BM_FalseDegradedAtUsualLoss)
    ->Args({50, 5, 100})
    ->Args({50, 20, 100})
    ->Args({10, 5, 100})
    ->Args({10, 20, 100})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// One echo judged, a full window of 1500 (five a second over five minutes) in place.
void BM_JudgeOneEcho(benchmark::State& state) {
    Sim s(5, 0.005, 3);
    s.run(0.005, 600);
    for (auto _ : state) {
        s.NowMs += 200;
        benchmark::DoNotOptimize(s.Judge.add(s.NowMs, s.unit() >= 0.005, 20));
    }
}
BENCHMARK(BM_JudgeOneEcho);

// A window filled from empty (a start, or the first reply after a DOWN): every echo is a new
// n, whose bounds are computed once. Five minutes at five a second, per iteration.
void BM_WindowFromEmpty(benchmark::State& state) {
    Sim s(5, 0.005, 4);
    for (auto _ : state) {
        DegradedJudge judge{DegradedSettings{}};
        judge.setBaseline(s.Judge.baseline());
        for (int i = 0; i < 1500; ++i) {
            s.NowMs += 200;
            benchmark::DoNotOptimize(judge.add(s.NowMs, s.unit() >= 0.005, 20));
        }
    }
}
BENCHMARK(BM_WindowFromEmpty)->Unit(benchmark::kMillisecond);

// What the set adds to its judges: 100 hosts without a baseline (a first start), a minute of
// their echoes at five a second each, in the order they come. Per iteration; per echo / 30000.
void BM_SetHundredHostsFirstMinute(benchmark::State& state) {
    QStringList hosts;
    for (int i = 1; i <= 100; ++i)
        hosts << QStringLiteral("127.0.0.%1").arg(i);
    std::vector<EchoOutcome> echoes;
    for (int i = 0; i < 300; ++i)
        for (const QString& h : hosts) {
            EchoOutcome o;
            o.Time = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + i * 200, Qt::UTC);
            o.Target = h;
            o.Success = true;
            o.RoundTripUs = 20'000;
            echoes.push_back(o);
        }
    for (auto _ : state) {
        DegradedSet set;
        set.setHosts(hosts, QString());
        for (const EchoOutcome& o : echoes)
            set.judged(o);
    }
}
BENCHMARK(BM_SetHundredHostsFirstMinute)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
