// The echo engine and the event loop: what an echo costs the only thread, and how exact its
// round trip is, side by side with iputils ping in the same run.
//   bench_echo_loop [--echoes=N]
// 1. Loop hold: echoes every 250 ms to a silent target with timeout 20 s, while a 1 ms probe
//    timer measures how late the event loop runs it; also the time spent inside SendPing and in
//    each echo's end. Longest and 99th percentile (goal: under 5 ms).
// 2. Scrape latency: netvigild watching a silent target (interval 30 s, timeout 20 s) with
//    /metrics scraped every 100 ms for 25 s.
// 3. CPU per echo on 127.0.0.1: N echoes one after the other, against `ping -c N -i 0 -q`.
// 4. Round-trip error: a neighbour that answers 20 ms late; our round trips against ping's, and
//    both against the wire times a packet socket on our link sees (as tcpdump would).
// Needs root (private network namespaces, ping -i 0).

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
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <linux/if_packet.h>
#include <map>
#include <memory>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

// Echo requests and replies of one identifier as a packet socket on our link sees them.
class WireTimes {
public:
    WireTimes() {
        fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_IP);
        at.sll_ifindex = int(::if_nametoindex("nvh0"));
        ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    ~WireTimes() { ::close(fd_); }
    // Reads what is queued: request time by sequence, and round trips by sequence.
    void drain() {
        for (;;) {
            std::uint8_t buf[2048];
            char control[256];
            iovec iov{buf, sizeof buf};
            msghdr h{};
            h.msg_iov = &iov;
            h.msg_iovlen = 1;
            h.msg_control = control;
            h.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fd_, &h, MSG_DONTWAIT);
            if (n < 0)
                return;
            double at = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t;
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    at = double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
                }
            const std::size_t ihl = std::size_t(buf[0] & 0x0F) * 4;
            if (n < ssize_t(ihl + 8) || buf[9] != 1)
                continue;
            const std::uint8_t type = buf[ihl];
            const int seq = buf[ihl + 6] << 8 | buf[ihl + 7];
            if (type == 8)
                requests_[seq] = at;
            else if (type == 0 && requests_.count(seq))
                rtts.push_back(at - requests_[seq]);
        }
    }
    std::vector<double> rtts;

private:
    int fd_ = -1;
    std::map<int, double> requests_;
};

void roundTripError(nvtest::NetnsTopology& net, int echoes) {
    net.startResponder(20);
    QString err;
    nvtest::setPingSocketsAllowed(true, &err);
    TPing ping;
    ping.SetAddress(nvtest::NetnsTopology::targetAddress());
    ping.SetTimeout(2000);
    WireTimes wire;
    std::vector<double> ours;
    for (int i = 0; i < echoes; ++i) {
        if (pingOnce(ping) == 1)
            ours.push_back(double(ping.LastRoundTripMicros()) / 1000.0);
        runFor(50);
    }
    wire.drain();
    const std::vector<double> ourWire = wire.rtts;
    wire.rtts.clear();
    QProcess p;
    p.start(QStringLiteral("ping"),
            {QStringLiteral("-n"), QStringLiteral("-c"), QString::number(echoes),
             QStringLiteral("-i"), QStringLiteral("0.07"), nvtest::NetnsTopology::targetAddress()});
    p.waitForFinished(120000);
    wire.drain();
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    std::vector<double> theirs;
    auto it = QRegularExpression(QStringLiteral("time=([\\d.]+) ms")).globalMatch(out);
    while (it.hasNext())
        theirs.push_back(it.next().captured(1).toDouble());
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v)
            s += x;
        return v.empty() ? 0 : s / double(v.size());
    };
    std::printf("  neighbour answering 20 ms late, %d echoes each:\n", echoes);
    std::printf("  ours: mean %.3f ms (min %.3f); its wire times: mean %.3f ms -> error %+.3f ms\n",
                mean(ours), percentile(ours, 0), mean(ourWire), mean(ours) - mean(ourWire));
    std::printf("  ping: mean %.3f ms (min %.3f); its wire times: mean %.3f ms -> error %+.3f ms\n",
                mean(theirs), percentile(theirs, 0), mean(wire.rtts),
                mean(theirs) - mean(wire.rtts));
    std::printf("  ours - ping: %+.3f ms\n", mean(ours) - mean(theirs));
    net.stopResponder();
}

} // namespace

int main(int argc, char** argv) {
    int echoes = 5000;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--echoes=", 9) == 0)
            echoes = std::atoi(argv[i] + 9);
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
    std::printf("1. Event loop held per echo\n");
    loopHold(*net, 40);
    std::printf("2. /metrics during an outage\n");
    scrapeLatency(*net);
    std::printf("3. CPU per echo against iputils ping\n");
    cpuPerEcho(echoes);
    std::printf("4. Round-trip error\n");
    roundTripError(*net, 100);
    return 0;
}
