// Echo speed and reported round-trip time, side by side with the system's ping in one run.
//   bench_icmp [--echoes=N] [google benchmark flags]
// Part 1 (Google Benchmark): TPing::SendPing to 127.0.0.1.
// Part 2: N echoes to 127.0.0.1 through TPing, then `ping -c N -i 0 -q 127.0.0.1`.
// Part 3: the round trip reported for a target that answers 50 ms late, against ping's.
// Part 4: echoes to 127.0.0.1, each right after a burst of another program's echoes.
// Parts 2 to 4 need root (a private network namespace, ping -i 0); without it they are skipped.

#include "fixtures/NetnsTopology.h"
#include "icmp/IcmpPacket.h"
#include "icmp/TPing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One echo to its end: the engine answers through the event loop.
int pingOnce(TPing& ping) {
    int status = -1;
    QEventLoop loop;
    ping.OnEchoReply = [&](QObject*, TICMP*, int s) {
        status = s;
        loop.quit();
    };
    if (ping.SendPing() == 0)
        return 0;
    if (status < 0)
        loop.exec();
    return status;
}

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
    double wallMs = 0; // measured around the process
    double ownMs = 0;  // ping's own "time" figure
    double avgRtt = 0; // ping's rtt avg
    int received = 0;
};

PingRun runPing(const QStringList& args) {
    PingRun r;
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("ping"), args);
    if (!p.waitForFinished(120000))
        return r;
    r.wallMs = double(t.nsecsElapsed()) / 1e6;
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const auto stats =
        QRegularExpression(QStringLiteral("(\\d+) received.*time (\\d+)ms")).match(out);
    const auto rtt = QRegularExpression(QStringLiteral("= [\\d.]+/([\\d.]+)/")).match(out);
    if (!stats.hasMatch()) {
        std::fprintf(stderr, "ping output not understood:\n%s%s\n", qPrintable(out),
                     qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
        return r;
    }
    r.received = stats.captured(1).toInt();
    r.ownMs = stats.captured(2).toDouble();
    r.avgRtt = rtt.hasMatch() ? rtt.captured(1).toDouble() : 0;
    r.ok = true;
    return r;
}

void compareLoopback(int echoes, bool pingSockets) {
    QString err;
    if (!nvtest::setPingSocketsAllowed(pingSockets, &err)) {
        std::printf("  (skipped: %s)\n", qPrintable(err));
        return;
    }
    TPing ping;
    ping.SetAddress(QStringLiteral("127.0.0.1"));
    ping.SetTimeout(1000);
    ping.SetSize(56);
    pingOnce(ping); // resolve and warm up
    int ok = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < echoes; ++i)
        ok += pingOnce(ping);
    const double ourMs = double(t.nsecsElapsed()) / 1e6;
    const PingRun sys =
        runPing({QStringLiteral("-c"), QString::number(echoes), QStringLiteral("-i"),
                 QStringLiteral("0"), QStringLiteral("-q"), QStringLiteral("127.0.0.1")});
    const char* kind =
        ping.Engine()->SocketKind() == IcmpService::SocketKind::Ping ? "ping socket" : "raw socket";
    std::printf(
        "  %-11s TPing.SendPing : %6d/%d replies, %8.1f ms, %7.2f us/echo, %9.0f echoes/s\n", kind,
        ok, echoes, ourMs, ourMs * 1000 / echoes, echoes / (ourMs / 1000));
    if (sys.ok) {
        std::printf("  %-11s ping -i 0 -q   : %6d/%d replies, %8.1f ms wall (%0.f ms own), "
                    "%7.2f us/echo wall, %7.2f us/echo own, %9.0f echoes/s (own)\n",
                    "", sys.received, echoes, sys.wallMs, sys.ownMs, sys.wallMs * 1000 / echoes,
                    sys.ownMs * 1000 / echoes, echoes / (sys.ownMs / 1000));
    } else {
        std::printf("  ping failed\n");
    }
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
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--echoes=", 9) == 0)
            echoes = std::atoi(argv[i] + 9);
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
    std::printf("\n%d echoes to 127.0.0.1, 56 data bytes, one run:\n", echoes);
    compareLoopback(echoes, true);
    compareLoopback(echoes, false);
    std::printf("\nTarget answering 50 ms late (behind a router namespace), 20 echoes:\n");
    compareDelayedTarget(20);
    std::printf("\n20 echoes to 127.0.0.1, each after 3000 foreign echoes:\n");
    compareForeignFlood(20, 3000, true);
    compareForeignFlood(20, 3000, false);
    return 0;
}
