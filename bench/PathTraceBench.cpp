// The trace taken at an outage, through a chain of six router namespaces (needs root).
//   bench_path_trace [cuts per hop] [fast_rate] [fast_lost]     (20, 20 and 8 unless given)
// A target six routers away is watched as the program watches an extra target: a TargetSet by
// the fast rule on HostEchoes, with TargetPaths (the program's limits: 1 s a hop, 5 hops past
// the last answer) fed its echoes, naming the path in its DOWN line and waited for by the alert
// as the session does. For each hop h = 1..7 (7: the target's own link) and each of two kinds
// of cut, `cuts per hop` times: the link into hop h goes down, or hop h drops everything that
// reaches it (an nftables rule ahead of routing, links up). Per cut: whether the outage's trace
// names hop h-1 as the last that answers; whether the DOWN line carried the path or the path
// followed on a line of its own (and how long after DOWN); how long after DOWN the alert's wait
// for the trace ended (the time the trace adds to a DOWN alert due at DOWN; an SMS delay of a
// second or more hides part or all of it). A regression: a share below 95 % or an added time
// above 2 s.

#include "EventWait.h"
#include "OpenEchoes.h"
#include "fixtures/NetnsTopology.h"
#include "fixtures/RouterChain.h"
#include "icmp/HostEchoes.h"
#include "monitor/PathSettings.h"
#include "monitor/TargetPaths.h"
#include "monitor/TargetSet.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using nvbench::nowMs;
using nvbench::waitFor;

struct Figures {
    int cuts = 0;
    int right = 0;
    int carried = 0; // the DOWN line named the path
    std::vector<double> added, pathLineAfter;
};

void print(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) {
        std::printf("  %-44s none\n", what);
        return;
    }
    std::printf("  %-44s %7.1f / %7.1f / %7.1f ms (%zu)\n", what, v.front(), v[v.size() / 2],
                v.back(), v.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int perHop = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 20;
    const int lost = argc > 3 ? std::atoi(argv[3]) : 8;
    nvbench::nowMs(); // starts the clock
    QString error;
    auto chain = nvtest::RouterChain::create(6, &error);
    if (!chain) {
        std::fprintf(stderr, "no router chain: %s\n", qPrintable(error));
        return 1;
    }
    auto echoes = nvbench::openEchoes();
    if (!echoes)
        return 1;
    const QString target = chain->targetAddress();

    TargetSet targets;
    TargetSettings s;
    s.Targets = {target};
    s.Fast = true;
    s.Rule = {rate, lost};
    targets.setSettings(s);
    TargetPaths paths;
    paths.setSettings(PathSettings{});
    paths.keepHosts({target});
    targets.setDownSuffix([&](const QString& host) { return paths.downSuffix(host); });

    int ups = 0, downs = 0;
    double downAt = 0, alertAt = 0, pathLineAt = 0;
    bool carried = false;
    QObject::connect(&targets, &TargetSet::EchoJudged,
                     [&](const EchoOutcome& o) { paths.judged(o.Target, o); });
    QObject::connect(&targets, &TargetSet::line, [&](const QString& l) {
        if (l.startsWith(QStringLiteral("Link DOWN to ")))
            carried = l.contains(QStringLiteral("Path "));
    });
    QObject::connect(&paths, &TargetPaths::line, [&](const QString& l) {
        if (l.startsWith(QStringLiteral("Path ")) && downAt > 0 && pathLineAt == 0)
            pathLineAt = nowMs();
    });
    QObject::connect(&targets, &TargetSet::LinkWentDown, [&](const QString& host) {
        ++downs;
        downAt = nowMs();
        paths.wentDown(host);
        paths.whenOutageTraced(host, [&] { alertAt = nowMs(); });
    });
    QObject::connect(&targets, &TargetSet::LinkCameUp, [&](const QString& host) {
        ++ups;
        paths.cameUp(host);
    });
    int judged = 0;
    QObject::connect(&targets, &TargetSet::EchoJudged, [&](const EchoOutcome&) { ++judged; });
    targets.start(*echoes, 2, 1000);
    if (!waitFor([&] { return ups == 1 && paths.lastGood(target).has_value(); }, 30000)) {
        std::fprintf(stderr, "the target did not answer\n");
        return 1;
    }

    struct Kind {
        const char* name;
        bool (nvtest::RouterChain::*cut)(int);
        bool (nvtest::RouterChain::*restore)(int);
    };
    const Kind kinds[] = {
        {"link down", &nvtest::RouterChain::cutBefore, &nvtest::RouterChain::restoreBefore},
        {"nftables drop", &nvtest::RouterChain::dropAt, &nvtest::RouterChain::undropAt},
    };
    std::printf("fast rule %d/s, %d lost; %d cuts per hop and kind, hops 1..7\n", rate, lost,
                perHop);
    int cutNo = 0;
    for (const Kind& kind : kinds) {
        Figures f;
        for (int hop = 1; hop <= chain->routers() + 1; ++hop)
            for (int round = 0; round < perHop; ++round, ++cutNo) {
                // A live path first, at a different phase each time.
                const int mark = judged;
                waitFor([&] { return judged >= mark + 5 + cutNo % 5; }, 10000);
                downAt = alertAt = pathLineAt = 0;
                carried = false;
                if (!((*chain).*kind.cut)(hop)) {
                    std::fprintf(stderr, "%s\n", qPrintable(chain->lastError()));
                    return 1;
                }
                if (!waitFor([&] { return downs == cutNo + 1 && alertAt > 0; }, 30000)) {
                    std::fprintf(stderr, "%s before hop %d: no DOWN or no alert\n", kind.name, hop);
                    return 1;
                }
                ++f.cuts;
                const auto outage = paths.atOutage(target);
                if (outage && !outage->reached && outage->lastAnswering() == hop - 1)
                    ++f.right;
                else
                    std::fprintf(stderr, "%s at hop %d: the trace named hop %d\n", kind.name, hop,
                                 outage ? outage->lastAnswering() : -1);
                f.added.push_back(alertAt - downAt);
                if (carried)
                    ++f.carried;
                else if (waitFor([&] { return pathLineAt > 0; }, 10000))
                    f.pathLineAfter.push_back(pathLineAt - downAt);
                if (!((*chain).*kind.restore)(hop) ||
                    !waitFor([&] { return ups == cutNo + 2; }, 30000)) {
                    std::fprintf(stderr, "%s at hop %d: not back: %s\n", kind.name, hop,
                                 qPrintable(chain->lastError()));
                    return 1;
                }
            }
        std::printf("%s: %d cuts, named hop h-1 in %d (%.1f %%); DOWN line carried the path in "
                    "%d, the path followed on its own line in %zu\n",
                    kind.name, f.cuts, f.right, 100.0 * f.right / std::max(1, f.cuts), f.carried,
                    f.pathLineAfter.size());
        print("added to the alert (DOWN to the trace's end)", f.added);
        print("the path's own line after DOWN", f.pathLineAfter);
    }
    targets.stop();
    return 0;
}
