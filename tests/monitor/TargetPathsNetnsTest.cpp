// A target's paths through a chain of router namespaces: the last good path at its first reply,
// a route that moves to another router while it is up (a line and a signal naming the hop), the
// trace at its first failed echo, which the alert waits for and the DOWN line carries, a router
// that drops what reaches it at each hop of six, and one that forwards but keeps its Time
// Exceeded to itself (quiet, never the break).
#include "fixtures/NetnsTopology.h"
#include "fixtures/RouterChain.h"
#include "monitor/PathSettings.h"
#include "monitor/TargetPaths.h"
#include "support/TestFiles.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using nvtest::RouterChain;

namespace {

// The paths to the far end of a chain of routers, traced quickly.
class PathsRig {
protected:
    void build(int routers) {
        NV_REQUIRE_PRIVILEGED();
        QString error;
        chain = RouterChain::create(routers, &error);
        ASSERT_TRUE(chain) << error.toStdString();
        target = chain->targetAddress();
        PathTracer::Limits fast;
        fast.hopTimeoutMs = 300;
        paths.setTracerLimits(fast);
        paths.setPeriodMs(200);
        paths.setSettings(PathSettings{});
        paths.keepHosts({target});
        QObject::connect(&paths, &TargetPaths::line, [this](const QString& l) { lines << l; });
    }
    EchoOutcome echo(bool success) const {
        EchoOutcome o;
        o.Time = QDateTime::currentDateTimeUtc();
        o.Target = target;
        o.Success = success;
        o.ReplyFrom = success ? target : QStringLiteral("0.0.0.0");
        return o;
    }

    // The forms of the outage's trace once it ended, the first failed echo given now.
    QStringList outageTraced() {
        paths.judged(target, echo(false));
        bool traced = false;
        paths.whenOutageTraced(target, [&] { traced = true; });
        EXPECT_TRUE(testfs::waitFor([&] { return traced; }, 20000)) << "no end of trace";
        return paths.outageForms(target);
    }

    std::unique_ptr<RouterChain> chain;
    QString target;
    TargetPaths paths;
    QStringList lines;
};

class TargetPathsNetns : public PathsRig, public ::testing::Test {
protected:
    void SetUp() override { build(4); }
};

TEST_F(TargetPathsNetns, ARouteThatMovesWhileUpIsALineAtItsHop) {
    QSignalSpy changed(&paths, &TargetPaths::routeChanged);
    paths.judged(target, echo(true));
    ASSERT_TRUE(testfs::waitFor([&] { return paths.lastGood(target).has_value(); }, 20000));
    EXPECT_EQ(paths.lastGood(target)->address(3), RouterChain::hopAddress(3));
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();

    ASSERT_TRUE(chain->detourAt(3)) << chain->lastError().toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return !changed.isEmpty(); }, 20000));
    EXPECT_EQ(changed.first().at(1).toInt(), 3);
    EXPECT_EQ(lines, QStringList{QStringLiteral("Path to %1 changed at hop 3").arg(target)});
    ASSERT_TRUE(testfs::waitFor(
        [&] { return paths.lastGood(target)->address(3) == RouterChain::detourAddress(); }, 20000));
}

TEST_F(TargetPathsNetns, TheOutagesTraceIsWaitedForAndCarriedByTheDownLine) {
    paths.judged(target, echo(true));
    ASSERT_TRUE(testfs::waitFor([&] { return paths.lastGood(target).has_value(); }, 20000));
    ASSERT_TRUE(chain->cutBefore(4)) << chain->lastError().toStdString();
    paths.judged(target, echo(false)); // the first failed echo: the trace starts
    bool alerted = false;
    paths.whenOutageTraced(target, [&] { alerted = true; });
    EXPECT_FALSE(alerted); // the trace takes its hops' time
    ASSERT_TRUE(testfs::waitFor([&] { return alerted; }, 20000));
    ASSERT_FALSE(paths.outageForms(target).isEmpty());
    const QString stops = QStringLiteral("Path to %1 stops after hop 3 (%2); hop 4 (%3) silent")
                              .arg(target, RouterChain::hopAddress(3), RouterChain::hopAddress(4));
    EXPECT_TRUE(paths.outageForms(target).first().startsWith(stops))
        << paths.outageForms(target).first().toStdString();
    paths.wentDown(target);
    EXPECT_TRUE(paths.downSuffix(target).startsWith(QStringLiteral("; ") + stops));
    // Once it came up, an alert still to come does not wait and names no path.
    paths.cameUp(target);
    EXPECT_TRUE(paths.outageForms(target).isEmpty());
    bool now = false;
    paths.whenOutageTraced(target, [&] { now = true; });
    EXPECT_TRUE(now);
}

// A router that drops what reaches it (its links up) at hop h: hop h-1 is the last that
// answers and hop h is named silent, cut after cut.
class TargetPathsDropNetns : public PathsRig, public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { build(6); }
};

TEST_P(TargetPathsDropNetns, ADropAtHopNamesTheHopBeforeItCutAfterCut) {
    const int hop = GetParam();
    paths.judged(target, echo(true));
    ASSERT_TRUE(testfs::waitFor([&] { return paths.lastGood(target).has_value(); }, 20000));
    const QString stops =
        hop == 1 ? QStringLiteral("Path to %1: hop 1 (%2) silent since ")
                       .arg(target, RouterChain::hopAddress(1))
                 : QStringLiteral("Path to %1 stops after hop %2 (%3); hop %4 (%5) silent since ")
                       .arg(target)
                       .arg(hop - 1)
                       .arg(RouterChain::hopAddress(hop - 1))
                       .arg(hop)
                       .arg(RouterChain::hopAddress(hop));
    constexpr int kCuts = 2;
    for (int cut = 0; cut < kCuts; ++cut) {
        ASSERT_TRUE(chain->dropAt(hop)) << chain->lastError().toStdString();
        const QStringList forms = outageTraced();
        ASSERT_FALSE(forms.isEmpty()) << "cut " << cut;
        EXPECT_TRUE(forms.first().startsWith(stops)) << forms.first().toStdString();
        ASSERT_TRUE(paths.atOutage(target).has_value());
        EXPECT_EQ(paths.atOutage(target)->lastAnswering(), hop - 1);
        paths.cameUp(target);
        ASSERT_TRUE(chain->undropAt(hop)) << chain->lastError().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Hops, TargetPathsDropNetns, ::testing::Range(1, 7),
                         [](const auto& info) { return "Hop" + std::to_string(info.param); });

TEST_F(TargetPathsNetns, AHopThatKeepsItsTimeExceededIsQuietNotTheBreak) {
    ASSERT_TRUE(chain->silenceTimeExceeded(2)) << chain->lastError().toStdString();
    paths.judged(target, echo(true));
    ASSERT_TRUE(testfs::waitFor([&] { return paths.lastGood(target).has_value(); }, 20000));
    EXPECT_TRUE(paths.lastGood(target)->reached);
    EXPECT_TRUE(paths.lastGood(target)->quiet(2));

    ASSERT_TRUE(chain->dropAt(4)) << chain->lastError().toStdString();
    const QStringList forms = outageTraced();
    ASSERT_FALSE(forms.isEmpty());
    EXPECT_TRUE(forms.first().startsWith(
        QStringLiteral("Path to %1 stops after hop 3 (%2); hop 4 (%3) silent since ")
            .arg(target, RouterChain::hopAddress(3), RouterChain::hopAddress(4))))
        << forms.first().toStdString();
    EXPECT_TRUE(paths.atOutage(target)->quiet(2));
}

} // namespace
