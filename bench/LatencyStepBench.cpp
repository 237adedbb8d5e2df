// A round trip that steps, on a real path: the time from the step to DEGRADED (20 -> 200 ms,
// 20 -> 600 +- 200 ms, 20 -> 2500 ms), and what the fast rule sees of a step to 2.5 s beside a
// silent cut: the time to DOWN, how long that DOWN lasts, and the timeout it was judged by.
//   bench_latency_step [rounds]   (needs root: network namespaces; 5 rounds unless given)
// A responder in the target's namespace answers the echoes (its delay and spread set per case);
// the cut is an nftables rule there that drops every echo request. One FastWatch (5 echoes a
// second, 6 lost) feeds a DegradedSet with the default [degraded] values and a usual of 20 ms
// (p95 22 ms); before each step its window is filled with five minutes of the usual outcomes,
// so each step is judged against a full window. The cases turn their order each round.
#include "EventWait.h"
#include "OpenEchoes.h"
#include "TargetCut.h"
#include "fixtures/NetnsTopology.h"
#include "icmp/HostEchoes.h"
#include "monitor/DegradedSet.h"
#include "monitor/FastWatch.h"
#include "platform/Clock.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using nvbench::nowMs;
using nvbench::waitFor;

struct Figures {
    std::vector<double> v;
    void print(const char* what, const char* unit) const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        if (s.empty()) {
            std::printf("  %-40s none\n", what);
            return;
        }
        std::printf("  %-40s %8.1f / %8.1f / %8.1f %s (%zu)\n", what, s.front(), s[s.size() / 2],
                    s.back(), unit, s.size());
    }
};

enum class Kind { Step, Cut };
struct Case {
    const char* name;
    Kind kind;
    int delayMs = 20;
    int jitterMs = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    nvbench::nowMs(); // starts the clock
    QString error;
    auto net = nvtest::NetnsTopology::create(&error);
    if (!net || !net->startResponder(20)) {
        std::fprintf(stderr, "no namespaces or responder: %s\n",
                     qPrintable(net ? net->lastError() : error));
        return 1;
    }
    auto echoes = nvbench::openEchoes();
    if (!echoes)
        return 1;
    nvbench::TargetCut silent(*net);
    if (!silent.prepare()) {
        std::fprintf(stderr, "nft: %s\n", qPrintable(net->lastError()));
        return 1;
    }
    const QString host = nvtest::NetnsTopology::targetAddress();

    FastWatch watch(host, *echoes, nullptr);
    DegradedSet degraded;
    degraded.setHosts({host}, QString());
    DegradedBaseline usual;
    usual.MedianMs = 20;
    usual.P95Ms = 22;
    degraded.setBaseline(host, usual);
    int verdicts = 0, downs = 0, ups = 0;
    double downAt = 0, upAt = 0, raisedAt = 0, rtoAtDown = 0, srttAtDown = 0;
    QString reason;
    QObject::connect(&watch, &TargetWatch::judged, [&](const EchoOutcome& o) {
        ++verdicts;
        degraded.judged(o);
    });
    QObject::connect(&watch, &TargetWatch::answeredLate, &degraded, &DegradedSet::answeredLate);
    QObject::connect(&watch, &TargetWatch::wentDown, [&] {
        ++downs;
        downAt = nowMs();
        rtoAtDown = watch.rto().timeoutMs();
        srttAtDown = watch.rto().smoothedMs().value_or(0);
        degraded.wentDown(host);
    });
    QObject::connect(&watch, &TargetWatch::cameUp, [&] {
        ++ups;
        upAt = nowMs();
    });
    QObject::connect(&degraded, &DegradedSet::Raised,
                     [&](const QString&, const QDateTime&, const QString& why) {
                         raisedAt = nowMs();
                         reason = why;
                     });
    watch.start();
    if (!waitFor([&] { return ups == 1 && verdicts > 25; }, 10000)) {
        std::fprintf(stderr, "the target did not answer\n");
        return 1;
    }

    // Five minutes of the usual behaviour, ending now.
    const auto fillWindow = [&] {
        degraded.stop();
        const qint64 now = Clock::current().now().toMSecsSinceEpoch();
        for (int i = 1500; i > 0; --i) {
            EchoOutcome o;
            o.Time = QDateTime::fromMSecsSinceEpoch(now - i * 200, Qt::UTC);
            o.Target = host;
            o.Success = true;
            o.RoundTripUs = 20'000;
            degraded.judged(o);
        }
    };

    const std::vector<Case> cases = {{"step 20 -> 200 ms", Kind::Step, 200},
                                     {"step 20 -> 600 +- 200 ms", Kind::Step, 600, 200},
                                     {"step 20 -> 2500 ms", Kind::Step, 2500},
                                     {"silent cut", Kind::Cut}};
    std::map<std::string, Figures> toDegraded, toDown, downFor, rto, srtt;
    std::map<std::string, int> downCount, notRaised;
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[(k + size_t(r)) % cases.size()];
            const std::string name = c.name;
            // The usual path again, the host up and its timeout back at its floor (a cut right
            // after a slow path is judged by that path's longer timeout).
            if (!waitFor([&] { return !watch.judge().down(); }, 20000) ||
                !waitFor([&, until = verdicts + 25] { return verdicts >= until; }, 20000) ||
                !waitFor([&] { return watch.rto().timeoutMs() <= RetransmitTimer::kMinMs; },
                         60000)) {
                std::fprintf(stderr, "the path did not come back\n");
                return 1;
            }
            fillWindow();
            downs = 0;
            downAt = upAt = raisedAt = 0;
            const double t0 = nowMs();
            if (c.kind == Kind::Cut) {
                if (!silent.cut())
                    return 1;
                waitFor([&] { return downs > 0; }, 10000);
                silent.restore();
            } else {
                net->responderJitter(c.jitterMs);
                net->responderDelay(c.delayMs);
                if (!waitFor([&] { return raisedAt > 0; }, 300000))
                    ++notRaised[name];
                else
                    toDegraded[name].v.push_back((raisedAt - t0) / 1000);
                net->responderDelay(20);
                net->responderJitter(0);
            }
            downCount[name] += downs;
            if (downs > 0) {
                toDown[name].v.push_back(downAt - t0);
                rto[name].v.push_back(rtoAtDown);
                srtt[name].v.push_back(srttAtDown);
                if (upAt > downAt)
                    downFor[name].v.push_back(upAt - downAt);
            }
        }
        std::printf("round %d done\n", r + 1);
        std::fflush(stdout);
    }
    watch.stop();
    std::printf("%d rounds; min / median / max:\n", rounds);
    for (const Case& c : cases) {
        const std::string name = c.name;
        std::printf("%s: %d DOWN", c.name, downCount[name]);
        if (c.kind == Kind::Step)
            std::printf(", not raised in 5 min %d", notRaised[name]);
        std::printf("\n");
        if (c.kind == Kind::Step)
            toDegraded[name].print("step to DEGRADED", "s");
        toDown[name].print("to DOWN", "ms");
        downFor[name].print("DOWN lasted (to the UP)", "ms");
        rto[name].print("timeout at the DOWN", "ms");
        srtt[name].print("smoothed round trip at the DOWN", "ms");
    }
    return 0;
}
