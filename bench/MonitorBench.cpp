// The link monitor in real time, with the real echo engine, in this process.
//   bench_monitor [google benchmark flags]
// BM_HealthyLoopbackCpu: 3 rounds of 60 s monitoring 127.0.0.1 (interval 2, timeout 1: the
//   busiest schedule the start check allows); the process's user+system CPU seconds per minute
//   (getrusage), min/median/max. Today about 0.02 s a minute under load (bench/README.md); a
//   regression: a median above 0.06 s a minute (three times today's: a tenfold slowdown shows,
//   a busy machine does not).
// BM_OutageToLinkDown: 5 outages of a host in a network namespace (interval 2, timeout 1):
//   the time from cutting the link to the "Link DOWN" line, against the designed bound: the
//   wait for the next scheduled echo plus four failed echoes (4 x 1 s) and the two one-second
//   ticks between them. Needs root; skipped otherwise. A regression: worst_extra_s above
//   0.2 s (beyond the designed sequence; today 0.07 s under load).

#include "fixtures/NetnsTopology.h"
#include "icmp/PingTransport.h"
#include "icmp/TPing.h"
#include "monitor/AlarmSounder.h"
#include "monitor/LinkMonitor.h"
#include "monitor/MonitorHost.h"
#include "monitor/MonitorSettings.h"
#include "monitor/PingEchoSource.h"
#include "monitor/QTimerTickTimer.h"
#include "platform/Timestamp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

QElapsedTimer Clock0;
double Now() {
    return double(Clock0.nsecsElapsed()) / 1e9;
}

class BenchHost : public MonitorHost {
public:
    MonitorSettings Settings;
    QString Caption = "Start";
    double DownAt = -1, UpAt = -1;

    BenchHost() {
        Settings.setInterval(1);
        Settings.setTimeout(1);
        Settings.setMute(true);
        Settings.setSound(2);
    }
    void SetStartStopCaption(const QString& c) override { Caption = c; }
    void SetSettingsEnabled(bool) override {}
    void SetBanner(Banner, const QString&) override {}
    void Display(const QString& line) override {
        if (line.contains(QLatin1String("Link DOWN to ")))
            DownAt = Now();
        else if (line.contains(QLatin1String("Link UP to ")))
            UpAt = Now();
    }
    void WriteLog(const QString&) override {}
    void SetTrayHint(const QString&) override {}
    void RestoreWindow() override {}
    void ShowMessage(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
};

class Silent : public AlarmSounder {
public:
    void PlayTone(int, int) override {}
    void PlaySystemSound() override {}
    void ProcessPendingEvents() override {}
};

// Records when each echo starts.
class TimedEcho : public PingTransport {
public:
    using PingTransport::PingTransport;
    std::vector<double> Starts;
    std::uint64_t send(const QString& host, int timeoutMs, Done done, int lateMs,
                       Late late) override {
        Starts.push_back(Now());
        return PingTransport::send(host, timeoutMs, std::move(done), lateMs, std::move(late));
    }
};

// A monitor driven by a real one-second QTimer.
struct Session {
    BenchHost Host;
    TPing Ping;
    PingEchoSource Component{&Ping};
    TimedEcho Echo{Ping};
    QTimer Timer;
    QTimerTickTimer Ticks{Timer};
    Silent Sound;
    LinkMonitor Monitor{Host, Host.Settings, Component, Echo, Ticks, Sound};

    Session(const QString& address, int interval, int timeout) {
        Host.Settings.setAddress(address);
        Host.Settings.setInterval(interval);
        Host.Settings.setTimeout(timeout);
        Timer.setInterval(1000);
        QObject::connect(&Timer, &QTimer::timeout, [this] { Monitor.TimerTimer(); });
    }
};

// Runs the event loop until done() holds (checked every 10 ms) or the time is up.
bool RunUntil(const std::function<bool()>& done, double seconds) {
    if (done())
        return true;
    const double end = Now() + seconds;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || Now() > end)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

// Runs the event loop for a while, with nothing of its own waking it.
void RunFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_HealthyLoopbackCpu(benchmark::State& state) {
    for (auto _ : state) {
        Session s(QStringLiteral("127.0.0.1"), 2, 1);
        s.Monitor.BstartStopClick();
        const double cpu0 = CpuSeconds();
        const double t0 = Now();
        RunFor(60.0);
        const double cpu = CpuSeconds() - cpu0;
        const double wall = Now() - t0;
        state.SetIterationTime(wall);
        state.counters["cpu_s_per_min"] = cpu * 60.0 / wall;
        state.counters["echoes"] = double(s.Echo.Starts.size());
        state.counters["link_up"] = s.Monitor.LinkUp() ? 1 : 0;
        s.Monitor.BstartStopClick();
    }
}
BENCHMARK(BM_HealthyLoopbackCpu)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                            return *std::min_element(v.begin(), v.end());
                        })
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) {
                            return *std::max_element(v.begin(), v.end());
                        })
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_OutageToLinkDown(benchmark::State& state) {
    QString why;
    if (!nvtest::privilegedAvailable(&why)) {
        state.SkipWithError(qPrintable("needs root: " + why));
        return;
    }
    QString error;
    auto net = nvtest::NetnsTopology::create(&error);
    if (!net) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    Session s(nvtest::NetnsTopology::targetAddress(), 2, 1);
    s.Monitor.BstartStopClick();
    if (!RunUntil([&] { return s.Host.UpAt >= 0; }, 10)) {
        state.SkipWithError("the target never answered");
        return;
    }
    constexpr double Sequence = 4 * 1.0 + 2 * 1.0; // four 1 s echoes, two 1 s ticks between
    double sumDown = 0, sumWait = 0, worstExtra = -1e9, worstDown = 0;
    int outage = 0;
    for (auto _ : state) {
        // Cut at a different phase of the schedule each time.
        RunFor(1.0 + 0.37 * outage);
        s.Host.DownAt = -1;
        const std::size_t echoesBefore = s.Echo.Starts.size();
        const double cutAt = Now();
        if (!net->cutTargetLink()) {
            state.SkipWithError(qPrintable(net->lastError()));
            return;
        }
        if (!RunUntil([&] { return s.Host.DownAt >= 0; }, 20)) {
            state.SkipWithError("no Link DOWN within 20 s");
            return;
        }
        const double down = s.Host.DownAt - cutAt;
        const double firstFailed =
            s.Echo.Starts.size() > echoesBefore ? s.Echo.Starts[echoesBefore] - cutAt : 0;
        const double extra = down - (firstFailed + Sequence);
        state.SetIterationTime(down);
        std::fprintf(stderr,
                     "outage %d: cut->DOWN %.3f s = next scheduled echo after %.3f s + "
                     "%.3f s (designed %.1f s; extra %+.3f s)\n",
                     outage + 1, down, firstFailed, down - firstFailed, Sequence, extra);
        sumDown += down;
        sumWait += firstFailed;
        worstExtra = std::max(worstExtra, extra);
        worstDown = std::max(worstDown, down);
        ++outage;

        s.Host.UpAt = -1;
        net->restoreTargetLink();
        if (!RunUntil([&] { return s.Host.UpAt >= 0; }, 20)) {
            state.SkipWithError("no Link UP within 20 s after restoring");
            return;
        }
    }
    state.counters["mean_cut_to_down_s"] = sumDown / outage;
    state.counters["mean_wait_next_echo_s"] = sumWait / outage;
    state.counters["worst_cut_to_down_s"] = worstDown;
    state.counters["designed_worst_s"] = 2.0 + Sequence;
    state.counters["worst_extra_s"] = worstExtra;
}
BENCHMARK(BM_OutageToLinkDown)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Clock0.start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
