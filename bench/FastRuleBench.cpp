// Detection time of a silent cut by the fast rule at 20 echoes a second and 8 lost, beside
// fping at the same rate watching the same target through the same cuts.
//   bench_fast_rule [cuts]   (needs root: network namespaces; 30 cuts unless given)
// A target in a namespace of our own answers by its kernel; each cut is an nftables rule in the
// target's namespace that drops every echo request (the link stays up), counted from when nft
// returns. Both watch at once: our TargetSet (fast_rate=20, fast_lost=8) and
// `fping -l -p 50` (its timeout is then the period, 50 ms) under stdbuf -oL. Per cut: the time
// to our DOWN, to our first lost echo, to fping's first "timed out" line, and to its eighth in a
// row (our rule's count on fping's verdicts). Printed as min / median / max in ms. A
// regression: our median DOWN above 0.8 s (the rule states about 0.6 s for a short path).

#include "EventWait.h"
#include "OpenEchoes.h"
#include "TargetCut.h"
#include "fixtures/NetnsTopology.h"
#include "icmp/HostEchoes.h"
#include "monitor/TargetSet.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using nvbench::nowMs;
using nvbench::waitFor;

struct Times {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    void print(const char* what) const {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        if (s.empty()) {
            std::printf("%-34s none\n", what);
            return;
        }
        std::printf("%-34s %7.1f / %7.1f / %7.1f ms (%zu cuts)\n", what, s.front(), s[s.size() / 2],
                    s.back(), s.size());
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int cuts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    nvbench::nowMs(); // starts the clock
    QString error;
    auto net = nvtest::NetnsTopology::create(&error);
    if (!net) {
        std::fprintf(stderr, "no namespaces: %s\n", qPrintable(error));
        return 1;
    }
    auto echoes = nvbench::openEchoes();
    if (!echoes)
        return 1;
    const QString host = nvtest::NetnsTopology::targetAddress();
    nvbench::TargetCut silent(*net);
    if (!silent.prepare()) {
        std::fprintf(stderr, "nft: %s\n", qPrintable(net->lastError()));
        return 1;
    }

    // Ours.
    TargetSet targets;
    TargetSettings s;
    s.Targets = {host};
    s.Fast = true;
    s.Rule = {20, 8};
    targets.setSettings(s);
    int ups = 0, downs = 0;
    double downAt = 0, firstLostAt = 0;
    QObject::connect(&targets, &TargetSet::LinkCameUp, [&] { ++ups; });
    QObject::connect(&targets, &TargetSet::LinkWentDown, [&] {
        ++downs;
        downAt = nowMs();
    });
    QObject::connect(&targets, &TargetSet::EchoJudged, [&](const EchoOutcome& o) {
        if (!o.Success && firstLostAt == 0)
            firstLostAt = nowMs();
    });

    // fping, stamped as its lines arrive.
    QProcess fping;
    double fpingFirstAt = 0, fpingEighthAt = 0;
    int fpingRun = 0, fpingReplies = 0;
    QByteArray pending;
    QObject::connect(&fping, &QProcess::readyReadStandardOutput, [&] {
        pending += fping.readAllStandardOutput();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.contains("timed out")) {
                if (fpingFirstAt == 0)
                    fpingFirstAt = nowMs();
                if (++fpingRun == 8 && fpingEighthAt == 0)
                    fpingEighthAt = nowMs();
            } else if (line.contains(" bytes, ")) {
                fpingRun = 0;
                ++fpingReplies;
            }
        }
    });
    fping.start(QStringLiteral("stdbuf"),
                {QStringLiteral("-oL"), QStringLiteral("fping"), QStringLiteral("-l"),
                 QStringLiteral("-p"), QStringLiteral("50"), host});
    if (!fping.waitForStarted(5000)) {
        std::fprintf(stderr, "fping did not start\n");
        return 1;
    }
    targets.start(*echoes, 2, 1000);
    if (!waitFor([&] { return ups == 1 && fpingReplies > 5; }, 10000)) {
        std::fprintf(stderr, "the target did not answer\n");
        return 1;
    }

    Times oursDown, oursFirst, fpingFirst, fpingEighth;
    for (int cut = 0; cut < cuts; ++cut) {
        // A different phase against both schedules each time, on a live path.
        const int repliesBefore = fpingReplies;
        waitFor([&] { return fpingReplies >= repliesBefore + 10 + cut % 7; }, 10000);
        // Both schedules run at 50 ms: shift the cut across that period.
        const double shiftUntil = nowMs() + (cut * 17) % 50;
        waitFor([&] { return nowMs() >= shiftUntil; }, 100);
        downAt = firstLostAt = fpingFirstAt = fpingEighthAt = 0;
        if (!silent.cut())
            return 1;
        const double cutAt = nowMs();
        const bool both = waitFor(
            [&] { return downs == cut + 1 && fpingEighthAt > 0 && firstLostAt > 0; }, 10000);
        if (!both) {
            std::fprintf(stderr, "cut %d: not seen by both\n", cut);
            return 1;
        }
        oursDown.add(downAt - cutAt);
        oursFirst.add(firstLostAt - cutAt);
        fpingFirst.add(fpingFirstAt - cutAt);
        fpingEighth.add(fpingEighthAt - cutAt);
        silent.restore();
        waitFor([&] { return ups == cut + 2; }, 10000);
    }
    targets.stop();
    fping.terminate();
    fping.waitForFinished(3000);

    std::printf("silent cuts at 20 echoes a second, from the cut (nft returned):\n");
    oursDown.print("ours: DOWN (8 lost)");
    oursFirst.print("ours: first lost echo");
    fpingFirst.print("fping -l -p 50: first timed out");
    fpingEighth.print("fping -l -p 50: 8th timed out");
    std::printf("stated: %s\n", qPrintable(s.Rule.boundLine()));
    return 0;
}
