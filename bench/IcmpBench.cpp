// Echo cost and reported round-trip time, side by side with iputils ping.
//   bench_icmp [--echoes=N] [--rounds=R] [google benchmark flags]
// Part 1 (Google Benchmark): TPing::SendPing to 127.0.0.1, in this process (wall per echo).
// Part 2: R rounds (default 5) alternating our echo loop and `ping -c N -i 0 -q 127.0.0.1`
//   (N default 5000), each a whole process measured from outside the same way (wait4): user+
//   system CPU per echo, as a whole and less each program's start-up (a one-echo run of each in
//   the same round), wall per echo, and the ratio ours/ping round by round; min/median/max.
//   Once with ping sockets allowed, once with raw sockets.
// Part 3: the round trip reported for a target that answers 50 ms late, against ping's.
// Part 4: echoes to 127.0.0.1, each right after a burst of another program's echoes.
// Parts 2 to 4 need root (a private network namespace, ping -i 0); without it they are skipped.
// A regression: our CPU per echo less start-up above 1.8 times ping's (median ratio; about 1.4
//   since echoes end through the event loop, whose poll ping does not make), TPing's round trip
//   more than 1 ms off ping's in part 3, or a foreign burst costing our echo more than a few
//   milliseconds in part 4.

#include "fixtures/NetnsTopology.h"
#include "icmp/IcmpPacket.h"
#include "icmp/TPing.h"

#include "MeasuredProcess.h"
#include "PingOnce.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void BM_SendPingLoopback(benchmark::State& state) {
    TPing ping;
    ping.SetAddress(QStringLiteral("127.0.0.1"));
    ping.SetTimeout(1000);
    ping.SetSize(56);
    for (auto _ : state) {
        if (pingOnce(ping) != 1) {
            state.SkipWithError("echo to 127.0.0.1 failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendPingLoopback)->Unit(benchmark::kMicrosecond);

struct PingRun {
    bool ok = false;
    double avgRtt = 0; // ping's rtt avg
    int received = 0;
};

PingRun readPing(const QByteArray& output) {
    PingRun r;
    const QString out = QString::fromLocal8Bit(output);
    const auto stats = QRegularExpression(QStringLiteral("(\\d+) received")).match(out);
    const auto rtt = QRegularExpression(QStringLiteral("= [\\d.]+/([\\d.]+)/")).match(out);
    if (!stats.hasMatch()) {
        std::fprintf(stderr, "ping output not understood:\n%s\n", qPrintable(out));
        return r;
    }
    r.received = stats.captured(1).toInt();
    r.avgRtt = rtt.hasMatch() ? rtt.captured(1).toDouble() : 0;
    r.ok = true;
    return r;
}

PingRun runPing(const QStringList& args) {
    const benchproc::Figures f = benchproc::run(QStringList{QStringLiteral("ping")} + args, 120000);
    return readPing(f.out);
}

// The child of compareLoopback: `echoes` TPing.SendPing to 127.0.0.1, the number of replies on
// standard output.
int echoChild(int echoes) {
    TPing ping;
    ping.SetAddress(QStringLiteral("127.0.0.1"));
    ping.SetTimeout(1000);
    ping.SetSize(56);
    int ok = 0;
    for (int i = 0; i < echoes; ++i)
        ok += pingOnce(ping);
    std::printf("%d received\n", ok);
    return 0;
}

// One process of either side sending `echoes` echoes to 127.0.0.1: its figures and replies.
struct SideRun {
    benchproc::Figures f;
    int received = 0;
};
SideRun runSide(bool ours, int echoes) {
    SideRun r;
    r.f = ours ? benchproc::run({benchproc::self(), QStringLiteral("--echo-child=%1").arg(echoes)},
                                120000)
               : benchproc::run({QStringLiteral("ping"), QStringLiteral("-c"),
                                 QString::number(echoes), QStringLiteral("-i"), QStringLiteral("0"),
                                 QStringLiteral("-q"), QStringLiteral("127.0.0.1")},
                                120000);
    if (r.f.ok || !ours) // ping exits 1 when replies were missing; its count tells
        r.received = readPing(r.f.out).received;
    return r;
}

void printSpread(const char* what, std::vector<double> v, const char* unit) {
    const benchproc::Spread s = benchproc::spread(std::move(v));
    std::printf("    %-34s min %8.2f  median %8.2f  max %8.2f %s\n", what, s.min, s.median, s.max,
                unit);
}

// Our echo loop and iputils ping, each a whole process measured from outside in the same way
// (wait4: user+system CPU, wall), alternated round by round. Each round also runs both with
// one echo, so the start-up of each program can be taken out of the per-echo figure.
void compareLoopback(int echoes, int rounds, bool pingSockets) {
    QString err;
    if (!nvtest::setPingSocketsAllowed(pingSockets, &err)) {
        std::printf("  (skipped: %s)\n", qPrintable(err));
        return;
    }
    std::printf("  %s (ping sockets %s):\n", pingSockets ? "ping socket" : "raw socket",
                pingSockets ? "allowed" : "not allowed");
    std::vector<double> cpu[2], net[2], wall[2], ratio, netRatio;
    for (int round = 0; round < rounds; ++round) {
        double cpuNet[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            const bool ours = side == 0;
            const SideRun many = runSide(ours, echoes);
            const SideRun one = runSide(ours, 1);
            if (many.received != echoes || one.received != 1) {
                std::printf("  round %d: %s: %d/%d replies %s\n", round + 1,
                            ours ? "TPing" : "ping", many.received, echoes,
                            qPrintable(many.f.error));
                return;
            }
            cpu[side].push_back(many.f.cpuS() * 1e6 / echoes);
            cpuNet[side] = (many.f.cpuS() - one.f.cpuS()) * 1e6 / (echoes - 1);
            net[side].push_back(cpuNet[side]);
            wall[side].push_back(many.f.wallS * 1e6 / echoes);
        }
        ratio.push_back(cpu[0].back() / cpu[1].back());
        if (cpuNet[1] > 0)
            netRatio.push_back(cpuNet[0] / cpuNet[1]);
    }
    for (int side = 0; side < 2; ++side) {
        std::printf("   %s, %d rounds of %d echoes:\n",
                    side == 0 ? "TPing.SendPing loop (its own process)" : "ping -i 0 -q", rounds,
                    echoes);
        printSpread("user+sys CPU per echo, whole process", cpu[side], "us");
        printSpread("user+sys CPU per echo, less start-up", net[side], "us");
        printSpread("wall per echo, whole process", wall[side], "us");
    }
    printSpread("ours/ping CPU, round by round", ratio, "");
    printSpread("ours/ping CPU less start-up", netRatio, "");
}

void compareDelayedTarget(int echoes) {
    QString err;
    auto net = nvtest::NetnsTopology::create(&err);
    if (!net || !net->startResponder(50)) {
        std::printf("  (skipped: %s)\n", qPrintable(net ? net->lastError() : err));
        return;
    }
    nvtest::setPingSocketsAllowed(true, &err);
    TPing ping;
    ping.SetAddress(nvtest::NetnsTopology::targetAddress());
    ping.SetTimeout(2000);
    ping.SetSize(56);
    double sum = 0;
    unsigned lo = ~0u, hi = 0;
    int ok = 0;
    for (int i = 0; i < echoes; ++i) {
        if (pingOnce(ping) != 1)
            continue;
        const unsigned rtt = ping.LastReply().RoundTripTime;
        sum += rtt;
        lo = std::min(lo, rtt);
        hi = std::max(hi, rtt);
        ++ok;
    }
    const PingRun sys = runPing({QStringLiteral("-c"), QString::number(echoes),
                                 QStringLiteral("-i"), QStringLiteral("0.2"), QStringLiteral("-q"),
                                 nvtest::NetnsTopology::targetAddress()});
    if (ok)
        std::printf("  TPing RoundTripTime : %d/%d replies, min %u ms, avg %.1f ms, max %u ms\n",
                    ok, echoes, lo, sum / ok, hi);
    if (sys.ok)
        std::printf("  ping rtt            : %d/%d replies, avg %.3f ms\n", sys.received, echoes,
                    sys.avgRtt);
}

// Another program pinging at full speed: its replies reach every raw ICMP socket here.
void compareForeignFlood(int echoes, int burst, bool pingSockets) {
    QString err;
    if (!nvtest::setPingSocketsAllowed(pingSockets, &err)) {
        std::printf("  (skipped: %s)\n", qPrintable(err));
        return;
    }
    const int other = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (other < 0) {
        std::printf("  (skipped: no raw socket)\n");
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char data[56] = "someone else's echo";
    TPing ping;
    ping.SetAddress(QStringLiteral("127.0.0.1"));
    ping.SetTimeout(1000);
    ping.SetSize(56);
    int ok = 0;
    double echoMs = 0;
    std::uint16_t sequence = 0;
    for (int i = 0; i < echoes; ++i) {
        for (int k = 0; k < burst; ++k) {
            const auto p = IcmpPacket::echoRequest(std::uint16_t(0x4E00 + k % 64), ++sequence, data,
                                                   sizeof data);
            ::sendto(other, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        QElapsedTimer t;
        t.start();
        ok += pingOnce(ping);
        echoMs += double(t.nsecsElapsed()) / 1e6;
    }
    ::close(other);
    const char* kind =
        ping.Engine()->SocketKind() == IcmpService::SocketKind::Ping ? "ping socket" : "raw socket";
    std::printf("  %-11s %3d/%d replies, %8.3f ms per echo (mean)\n", kind, ok, echoes,
                echoMs / echoes);
}

} // namespace

int main(int argc, char** argv) {
    int echoes = 5000;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--echo-child=", 13) == 0) {
            QCoreApplication app(argc, argv);
            return echoChild(std::atoi(argv[i] + 13));
        }
        if (std::strncmp(argv[i], "--echoes=", 9) == 0)
            echoes = std::max(2, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    QCoreApplication app(argc, argv);

    QString why;
    const bool privileged = nvtest::privilegedAvailable(&why);
    if (privileged && !nvtest::enterPrivateNamespaces(&why)) {
        std::fprintf(stderr, "cannot enter a private namespace: %s\n", qPrintable(why));
        return 1;
    }
    if (privileged)
        nvtest::setPingSocketsAllowed(true, &why);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!privileged) {
        std::printf("\nSide-by-side runs skipped: %s\n", qPrintable(why));
        return 0;
    }
    std::printf("\n%d echoes to 127.0.0.1, 56 data bytes, TPing and ping alternated:\n", echoes);
    compareLoopback(echoes, rounds, true);
    compareLoopback(echoes, rounds, false);
    std::printf("\nTarget answering 50 ms late (behind a router namespace), 20 echoes:\n");
    compareDelayedTarget(20);
    std::printf("\n20 echoes to 127.0.0.1, each after 3000 foreign echoes:\n");
    compareForeignFlood(20, 3000, true);
    compareForeignFlood(20, 3000, false);
    return 0;
}
