// The echo engine and the event loop: what an echo costs the only thread, and how exact its
// round trip is, side by side with iputils ping in the same run.
//   bench_echo_loop [--echoes=N] [--parts=1234]
// 1. Loop hold: echoes every 250 ms to a silent target with timeout 20 s, while a 1 ms probe
//    timer measures how late the event loop runs it; also the time spent inside SendPing and in
//    each echo's end. Longest and 99th percentile (goal: under 5 ms).
// 2. Scrape latency: netvigild watching a silent target (interval 30 s, timeout 20 s) with
//    /metrics scraped every 100 ms for 25 s.
// 3. CPU per echo on 127.0.0.1: N echoes one after the other, against `ping -c N -i 0 -q`.
// 4. Round-trip error: a neighbour that answers 20 ms late; our round trips against ping's, and
//    each echo against its wire time as tcpdump captures it on our link (nanosecond stamps).
// Needs root (private network namespaces, ping -i 0) and tcpdump.

#include "fixtures/NetnsTopology.h"
#include "icmp/TPing.h"

#include "PingOnce.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

double cpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void loopHold(nvtest::NetnsTopology& net, int echoes) {
    net.setTargetIgnoresEchoes(true);
    TPing ping;
    ping.SetAddress(nvtest::NetnsTopology::targetAddress());
    ping.SetTimeout(20000);
    std::vector<double> lateness, inSend;
    int ended = 0;

    QElapsedTimer since;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double gap = double(since.nsecsElapsed()) / 1e6;
        lateness.push_back(std::max(0.0, gap - 1.0));
        since.restart();
    });
    int sent = 0;
    QTimer sender;
    sender.setInterval(250);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        if (sent == echoes) {
            sender.stop();
            return;
        }
        QElapsedTimer t;
        t.start();
        ping.SendPing();
        inSend.push_back(double(t.nsecsElapsed()) / 1e6);
        ++sent;
    });
    // The end of each echo (its deadline, the reply event) shows as the probe's lateness.
    ping.OnEchoReply = [&](QObject*, TICMP*, int) { ++ended; };
    since.start();
    probe.start();
    sender.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(100);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (ended == echoes)
            loop.quit();
    });
    check.start();
    loop.exec();
    std::printf("  %d echoes to a silent target, timeout 20 s, %zu probe ticks\n", echoes,
                lateness.size());
    std::printf("  event loop late (probe 1 ms): max %.3f ms, p99 %.3f ms, p50 %.3f ms\n",
                percentile(lateness, 1.0), percentile(lateness, 0.99), percentile(lateness, 0.5));
    std::printf("  inside SendPing:              max %.3f ms, p99 %.3f ms\n",
                percentile(inSend, 1.0), percentile(inSend, 0.99));
    net.setTargetIgnoresEchoes(false);
}

void scrapeLatency(nvtest::NetnsTopology& net) {
    net.setTargetIgnoresEchoes(true);
    QTemporaryDir dir;
    const QString target = nvtest::NetnsTopology::targetAddress();
    QFile ini(dir.filePath(QStringLiteral("Netvigil.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write((target + QStringLiteral("^30^20^64^64^\r\n127.0.0.1^25^tag^down^10^\r\n0^\r\n"
                                       "0^0^0^0^\r\n\r\n"))
                  .toUtf8());
    ini.close();
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess daemon;
    daemon.start(QStringLiteral(NV_NETVIGILD_PATH),
                 {QStringLiteral("--dir"), dir.path(),
                  QStringLiteral("--metrics=127.0.0.1:%1").arg(port), target});
    daemon.waitForStarted(10000);
    runFor(1500); // the first echo is out from the first tick on
    QNetworkAccessManager nam;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
    std::vector<double> ms;
    int failed = 0;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 25000) {
        QElapsedTimer t;
        t.start();
        std::unique_ptr<QNetworkReply> r(nam.get(QNetworkRequest(url)));
        QEventLoop loop;
        QObject::connect(r.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (r->isFinished() && r->error() == QNetworkReply::NoError)
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        else
            ++failed;
        runFor(100);
    }
    daemon.terminate();
    daemon.waitForFinished(10000);
    std::printf("  %zu scrapes during an outage (timeout 20 s), %d failed: max %.2f ms, "
                "p99 %.2f ms, p50 %.2f ms\n",
                ms.size(), failed, percentile(ms, 1.0), percentile(ms, 0.99), percentile(ms, 0.5));
    net.setTargetIgnoresEchoes(false);
}

void cpuPerEcho(int echoes) {
    for (const bool pingSockets : {true, false}) {
        QString err;
        nvtest::setPingSocketsAllowed(pingSockets, &err);
        TPing ping;
        ping.SetAddress(QStringLiteral("127.0.0.1"));
        ping.SetTimeout(1000);
        ping.SetSize(56);
        pingOnce(ping);
        const double cpu0 = cpuSeconds(RUSAGE_SELF);
        int ok = 0;
        for (int i = 0; i < echoes; ++i)
            ok += pingOnce(ping);
        const double ours = (cpuSeconds(RUSAGE_SELF) - cpu0) * 1e6 / echoes;
        const double child0 = cpuSeconds(RUSAGE_CHILDREN);
        QProcess p;
        p.start(QStringLiteral("ping"),
                {QStringLiteral("-c"), QString::number(echoes), QStringLiteral("-i"),
                 QStringLiteral("0"), QStringLiteral("-q"), QStringLiteral("127.0.0.1")});
        p.waitForFinished(120000);
        const double theirs = (cpuSeconds(RUSAGE_CHILDREN) - child0) * 1e6 / echoes;
        std::printf("  %-11s %d/%d replies: %.2f us CPU per echo; ping -i 0: %.2f us per echo "
                    "(ratio %.2f)\n",
                    pingSockets ? "ping socket" : "raw socket", ok, echoes, ours, theirs,
                    ours / theirs);
    }
    QString err;
    nvtest::setPingSocketsAllowed(true, &err);
}

// The round trips tcpdump sees on our link: echo requests and replies paired by identifier
// and sequence, from the capture's nanosecond time stamps. The adapter's own clock is asked
// for (-j adapter_unsynced); a veth has none, and tcpdump then stamps on the host's clock, as
// the kernel does for our socket and ping's.
class WireCapture {
public:
    bool start() {
        file_ = dir_.filePath(QStringLiteral("echoes.pcap"));
        tcpdump_.start(QStringLiteral("tcpdump"),
                       {QStringLiteral("-i"), QStringLiteral("nvh0"), QStringLiteral("-j"),
                        QStringLiteral("adapter_unsynced"),
                        QStringLiteral("--time-stamp-precision=nano"), QStringLiteral("-U"),
                        QStringLiteral("-w"), file_, QStringLiteral("icmp")});
        if (!tcpdump_.waitForStarted(5000))
            return false;
        // It has opened the link once it says it listens.
        QElapsedTimer t;
        t.start();
        while (!stderr_.contains("listening on") && t.elapsed() < 10000) {
            tcpdump_.waitForReadyRead(100);
            stderr_ += tcpdump_.readAllStandardError();
        }
        return stderr_.contains("listening on");
    }
    // Stops the capture and reads it: round trips in milliseconds, in the order sent.
    std::vector<double> stop() {
        runFor(1000); // tcpdump writes what it has seen before it is stopped
        tcpdump_.terminate();
        tcpdump_.waitForFinished(10000);
        stderr_ += tcpdump_.readAllStandardError();
        QProcess read;
        read.start(QStringLiteral("tcpdump"),
                   {QStringLiteral("-r"), file_, QStringLiteral("-n"), QStringLiteral("-tt"),
                    QStringLiteral("--time-stamp-precision=nano")});
        read.waitForFinished(30000);
        const QString out = QString::fromLocal8Bit(read.readAllStandardOutput());
        // 1797444224.047653803 IP 10.201.1.1 > 10.201.2.2: ICMP echo request, id 9, seq 1, ...
        static const QRegularExpression line(
            QStringLiteral("^(\\d+)\\.(\\d{9}) .*ICMP echo (request|reply), id (\\d+), seq (\\d+)"),
            QRegularExpression::MultilineOption);
        std::map<std::pair<int, int>, double> sent;
        std::vector<double> rtts;
        auto it = line.globalMatch(out);
        while (it.hasNext()) {
            const auto m = it.next();
            const double at = double(m.captured(1).toLongLong() % 100000) * 1e3 +
                              double(m.captured(2).toLongLong()) / 1e6;
            const std::pair<int, int> key{m.captured(4).toInt(), m.captured(5).toInt()};
            if (m.captured(3) == QLatin1String("request"))
                sent[key] = at;
            else if (const auto s = sent.find(key); s != sent.end())
                rtts.push_back(at - s->second);
        }
        return rtts;
    }
    // What tcpdump said about the time stamps it could get.
    QString notes() const {
        QStringList kept;
        for (const QString& l : QString::fromLocal8Bit(stderr_).split(u'\n'))
            if (l.contains(QLatin1String("WARNING")))
                kept << l.trimmed();
        return kept.join(QStringLiteral("; "));
    }

private:
    QTemporaryDir dir_;
    QString file_;
    QProcess tcpdump_;
    QByteArray stderr_;
};

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / double(v.size());
}

// Each side's round trips against its own wire times, echo by echo (sent one at a time, so
// the order pairs them): mean, least and greatest error.
void printError(const char* who, const std::vector<double>& rtts, const std::vector<double>& wire) {
    std::printf("  %s: %zu round trips, mean %.3f ms (least %.3f); tcpdump: %zu, mean %.3f ms\n",
                who, rtts.size(), mean(rtts), percentile(rtts, 0), wire.size(), mean(wire));
    if (rtts.size() != wire.size() || rtts.empty()) {
        std::printf("    (not paired: counts differ) mean error %+.3f ms\n",
                    mean(rtts) - mean(wire));
        return;
    }
    std::vector<double> error;
    for (std::size_t i = 0; i < rtts.size(); ++i)
        error.push_back((rtts[i] - wire[i]) * 1000.0);
    std::printf("    error against the wire, echo by echo: mean %+.1f us, median %+.1f us, "
                "least %+.1f us, greatest %+.1f us\n",
                mean(error), percentile(error, 0.5), percentile(error, 0), percentile(error, 1));
}

void roundTripError(nvtest::NetnsTopology& net, int echoes) {
    net.startResponder(20);
    QString err;
    nvtest::setPingSocketsAllowed(true, &err);
    TPing ping;
    ping.SetAddress(nvtest::NetnsTopology::targetAddress());
    ping.SetTimeout(2000);
    std::vector<double> ours;
    WireCapture ourWire;
    if (!ourWire.start()) {
        std::printf("  (no capture: tcpdump did not start; scripts/setup.sh installs it)\n");
        return;
    }
    for (int i = 0; i < echoes; ++i) {
        if (pingOnce(ping) == 1)
            ours.push_back(double(ping.LastRoundTripMicros()) / 1000.0);
        runFor(50);
    }
    const std::vector<double> ourWireRtts = ourWire.stop();
    WireCapture theirWire;
    theirWire.start();
    QProcess p;
    p.start(QStringLiteral("ping"),
            {QStringLiteral("-n"), QStringLiteral("-c"), QString::number(echoes),
             QStringLiteral("-i"), QStringLiteral("0.07"), nvtest::NetnsTopology::targetAddress()});
    p.waitForFinished(120000);
    const std::vector<double> theirWireRtts = theirWire.stop();
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    std::vector<double> theirs;
    // ping prints one decimal from 10 ms on; its summary keeps three.
    auto it = QRegularExpression(QStringLiteral("time=([\\d.]+) ms")).globalMatch(out);
    while (it.hasNext())
        theirs.push_back(it.next().captured(1).toDouble());
    const auto summary = QRegularExpression(QStringLiteral("= ([\\d.]+)/([\\d.]+)/")).match(out);
    std::printf("  neighbour answering 20 ms late, %d echoes each, captured on our link\n", echoes);
    if (!ourWire.notes().isEmpty())
        std::printf("  tcpdump: %s\n", qPrintable(ourWire.notes()));
    printError("ours", ours, ourWireRtts);
    printError("ping (time= has 0.1 ms steps from 10 ms on)", theirs, theirWireRtts);
    if (summary.hasMatch())
        std::printf("  ping's own summary: least %.3f ms, mean %.3f ms -> mean error %+.1f us\n",
                    summary.captured(1).toDouble(), summary.captured(2).toDouble(),
                    (summary.captured(2).toDouble() - mean(theirWireRtts)) * 1000.0);
    std::printf("  ours - ping (means): %+.3f ms\n", mean(ours) - mean(theirs));
    net.stopResponder();
}

} // namespace

int main(int argc, char** argv) {
    int echoes = 5000;
    std::string parts = "1234";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--echoes=", 9) == 0)
            echoes = std::atoi(argv[i] + 9);
        else if (std::strncmp(argv[i], "--parts=", 8) == 0)
            parts = argv[i] + 8;
    const auto runs = [&](char part) { return parts.find(part) != std::string::npos; };
    QCoreApplication app(argc, argv);
    QString why;
    if (!nvtest::privilegedAvailable(&why) || !nvtest::enterPrivateNamespaces(&why)) {
        std::fprintf(stderr, "needs root: %s\n", qPrintable(why));
        return 1;
    }
    auto net = nvtest::NetnsTopology::create(&why);
    if (!net) {
        std::fprintf(stderr, "no topology: %s\n", qPrintable(why));
        return 1;
    }
    if (runs('1')) {
        std::printf("1. Event loop held per echo\n");
        loopHold(*net, 40);
    }
    if (runs('2')) {
        std::printf("2. /metrics during an outage\n");
        scrapeLatency(*net);
    }
    if (runs('3')) {
        std::printf("3. CPU per echo against iputils ping\n");
        cpuPerEcho(echoes);
    }
    if (runs('4')) {
        std::printf("4. Round-trip error\n");
        roundTripError(*net, 100);
    }
    return 0;
}
