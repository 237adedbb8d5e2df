// tcp:// against a Python listener on loopback that accepts, refuses or stays silent.

#include "ProbeTestSupport.h"
#include "fixtures/ProbePeer.h"
#include "probe/ProbeTexts.h"

#include <gtest/gtest.h>

using namespace probetest;

namespace {

struct Case {
    const char* name;
    const char* mode;  // of the listener
    const char* query; // after the URL
    int timeoutMs;
    bool replied;
    const char* kind;
    QString error; // %1 the peer
};

class TcpProbeCases : public ::testing::TestWithParam<Case> {};

TEST_P(TcpProbeCases, JudgedAsTheTargetSays) {
    const Case& c = GetParam();
    ProbePeer peer({QStringLiteral("tcp"), QString::fromLatin1(c.mode)});
    ASSERT_TRUE(peer.start()) << peer.error().toStdString();
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    Probes probes;
    bool inside = true;
    const auto r =
        probeOnce(probes, QStringLiteral("tcp://") + hostPort + QString::fromLatin1(c.query),
                  c.timeoutMs, &inside);
    ASSERT_TRUE(r);
    EXPECT_FALSE(inside);
    EXPECT_EQ(r->replied, c.replied) << r->error.toStdString();
    EXPECT_EQ(r->kind.toStdString(), c.kind);
    EXPECT_EQ(r->error.toStdString(), c.error.arg(hostPort).toStdString());
    EXPECT_EQ(r->address.toStdString(), "127.0.0.1");
    if (c.replied) {
        EXPECT_GT(r->roundTripUs, 0);
        EXPECT_EQ(r->replyFrom.toStdString(), "127.0.0.1");
    }
    if (QByteArray(c.mode) == "accept") {
        EXPECT_FALSE(peer.waitForLine("ACCEPTED").isEmpty());
    }
    EXPECT_TRUE(allClosed(probes));
}

namespace T = ProbeTexts;

INSTANTIATE_TEST_SUITE_P(
    Listeners, TcpProbeCases,
    ::testing::Values(Case{"Accepting", "accept", "", kAnswerMs, true, "", ""},
                      Case{"RefusingIsAlive", "refuse", "", kAnswerMs, true, "", ""},
                      Case{"RefusingIsDownWhenAsked", "refuse", "?refused=down", kAnswerMs, false,
                           T::kKindRefused, T::ConnectionRefused},
                      Case{"Silent", "silent", "", kShortMs, false, T::kKindTimeout,
                           QStringLiteral("no connection to %1 within 500 ms")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TcpProbeName, LooksTheNameUpFirst) {
    ProbePeer peer({QStringLiteral("tcp"), QStringLiteral("accept")});
    ASSERT_TRUE(peer.start()) << peer.error().toStdString();
    Probes probes;
    const auto r =
        probeOnce(probes, QStringLiteral("tcp://localhost:%1").arg(peer.port()), kAnswerMs);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->replied) << r->error.toStdString();
    EXPECT_EQ(r->address.toStdString(), "127.0.0.1");
}

// A probe still waiting when it is cancelled closes its socket and never reports; the late
// window of another still hears its reply after the verdict of loss.
TEST(TcpProbeLife, CancelledProbeClosesAndStaysQuiet) {
    ProbePeer silent({QStringLiteral("tcp"), QStringLiteral("silent")});
    ASSERT_TRUE(silent.start()) << silent.error().toStdString();
    Probes probes;
    bool cancelledDone = false;
    const auto id = probes.send(QStringLiteral("tcp://127.0.0.1:%1").arg(silent.port()), kAnswerMs,
                                [&](const ProbeResult&) { cancelledDone = true; });
    EXPECT_EQ(probes.pending(), 1u);
    probes.cancel(id);
    EXPECT_EQ(probes.open(), 0u);
    // A refused URL is judged on the next turn, after the cancelled one would have been.
    const auto r = probeOnce(probes, QStringLiteral("tcp://nowhere"), kAnswerMs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, T::PortNeeded);
    EXPECT_FALSE(cancelledDone);
}

} // namespace
