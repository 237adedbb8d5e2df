// How long the fast rule takes to report a silent TCP or HTTP target: a Python peer on
// loopback told to stop answering (the TCP listener's accept queue full, so the kernel drops
// every SYN; the HTTP server taking every request and answering none), from the moment it says
// so to the watch's verdict of DOWN. At the bound of one connection a second (the default),
// with the rule's 6 lost and with connect_lost=3 and 2, and at five a second
// (connects_per_second=5, the echoes' rate).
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

// range(0): 0 tcp, 1 http; range(1): probes a second; range(2): lost in a row for DOWN.
void BM_SilentToDown(benchmark::State& state) {
    const bool http = state.range(0) == 1;
    const int perSecond = int(state.range(1));
    const int lost = int(state.range(2));
    UrlTransport transport;
    double sum = 0, worst = 0;
    int outages = 0;
    for (auto _ : state) {
        ProbePeer peer(http ? QStringList{QStringLiteral("http")}
                            : QStringList{QStringLiteral("tcp"), QStringLiteral("accept")});
        if (!peer.start()) {
            state.SkipWithError(qPrintable(peer.error()));
            return;
        }
        FastRule rule{perSecond, lost};
        const QString url = (http ? QStringLiteral("http://127.0.0.1:%1/health")
                                  : QStringLiteral("tcp://127.0.0.1:%1"))
                                .arg(peer.port());
        FastWatch watch(url, transport, nullptr, rule);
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
            state.SkipWithError("the peer did not go silent");
            return;
        }
        clock.start();
        if (!QTest::qWaitFor([&] { return down; }, 30000)) {
            state.SkipWithError("no DOWN within 30 s");
            return;
        }
        state.SetIterationTime(downAt);
        std::fprintf(stderr, "%s %d/s %d lost, outage %d: silent->DOWN %.3f s\n",
                     http ? "http" : "tcp", perSecond, lost, outages + 1, downAt);
        sum += downAt;
        worst = std::max(worst, downAt);
        ++outages;
        watch.stop();
    }
    state.counters["mean_silent_to_down_s"] = sum / outages;
    state.counters["worst_silent_to_down_s"] = worst;
    state.counters["bound_s"] = FastRule{perSecond, lost}.detectionSeconds();
}
BENCHMARK(BM_SilentToDown)
    ->ArgNames({"http", "per_s", "lost"})
    ->Args({0, 1, 6})
    ->Args({0, 1, 3})
    ->Args({0, 1, 2})
    ->Args({0, 5, 6})
    ->Args({1, 1, 6})
    ->Args({1, 1, 3})
    ->Args({1, 1, 2})
    ->Args({1, 5, 6})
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
