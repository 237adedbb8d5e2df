// A target's paths through a chain of router namespaces: the last good path at its first reply,
// a route that moves to another router while it is up (a line and a signal naming the hop), and
// the trace at its first failed echo, which the alert waits for and the DOWN line carries.
#include "fixtures/NetnsTopology.h"
#include "fixtures/RouterChain.h"
#include "monitor/PathSettings.h"
#include "monitor/TargetPaths.h"
#include "support/TestFiles.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using nvtest::RouterChain;

namespace {

class TargetPathsNetns : public ::testing::Test {
protected:
    void SetUp() override {
        NV_REQUIRE_PRIVILEGED();
        QString error;
        chain = RouterChain::create(4, &error);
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

    std::unique_ptr<RouterChain> chain;
    QString target;
    TargetPaths paths;
    QStringList lines;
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

} // namespace
