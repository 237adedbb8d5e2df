// How long the fast rule takes to report a silent TCP target: a Python listener on loopback
// that is told to stop answering (its accept queue full, so the kernel drops every SYN), from
// the moment it says so to the watch's verdict of DOWN. At the bound of one connection a
// second (the default) and at five (connects_per_second=5, the echoes' rate).
#include "fixtures/ProbePeer.h"
#include "monitor/FastWatch.h"
#include "monitor/UrlTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>

namespace {

void BM_SilentTcpToDown(benchmark::State& state) {
    const int perSecond = int(state.range(0));
    UrlTransport transport;
    double sum = 0, worst = 0;
    int outages = 0;
    for (auto _ : state) {
        ProbePeer peer({QStringLiteral("tcp"), QStringLiteral("accept")});
        if (!peer.start()) {
            state.SkipWithError(qPrintable(peer.error()));
            return;
        }
        FastRule rule;
        rule.Rate = perSecond;
        FastWatch watch(QStringLiteral("tcp://127.0.0.1:%1").arg(peer.port()), transport, nullptr,
                        rule);
        bool up = false, down = false;
        QElapsedTimer clock;
        double downAt = 0;
        QObject::connect(&watch, &TargetWatch::cameUp, [&] { up = true; });
        QObject::connect(&watch, &TargetWatch::wentDown, [&] {
            down = true;
            downAt = double(clock.nsecsElapsed()) / 1e9;
        });
        watch.start();
        if (!QTest::qWaitFor([&] { return up; }, 20000)) {
            state.SkipWithError("the target never answered");
            return;
        }
        // A phase of the schedule different each time.
        QTest::qWait(300 + 170 * outages);
        ::kill(pid_t(peer.pid()), SIGUSR1);
        if (peer.waitForLine("SILENT").isEmpty()) {
            state.SkipWithError("the listener did not go silent");
            return;
        }
        clock.start();
        if (!QTest::qWaitFor([&] { return down; }, 30000)) {
            state.SkipWithError("no DOWN within 30 s");
            return;
        }
        state.SetIterationTime(downAt);
        std::fprintf(stderr, "%d/s outage %d: silent->DOWN %.3f s\n", perSecond, outages + 1,
                     downAt);
        sum += downAt;
        worst = std::max(worst, downAt);
        ++outages;
        watch.stop();
    }
    state.counters["mean_silent_to_down_s"] = sum / outages;
    state.counters["worst_silent_to_down_s"] = worst;
}
BENCHMARK(BM_SilentTcpToDown)
    ->Arg(1)
    ->Arg(5)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
