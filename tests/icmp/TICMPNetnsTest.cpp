// The echo engine against a router and a target in namespaces the test makes itself.

#include "IcmpTestSupport.h"
#include "icmp/IpStatus.h"
#include "icmp/TICMP.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace icmptest;
using nvtest::NetnsTopology;

namespace {

// "About the timeout, not longer": generous, only to catch a wait that does not end.
constexpr qint64 kSlack = 1500;

class NetnsEngineTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        NV_PREPARE_ICMP(GetParam());
        QString err;
        net = NetnsTopology::create(&err);
        ASSERT_TRUE(net) << err.toStdString();
        icmp = std::make_unique<TICMP>();
        ASSERT_EQ(icmp->SocketKind(), GetParam());
        log.attach(*icmp);
        icmp->SetTimeout(2000);
    }

    int ping(const QString& address, int ttl = 64) {
        icmp->SetAddress(address);
        icmp->SetTTL(ttl);
        log.events.clear();
        return pingAndWait(*icmp);
    }

    std::unique_ptr<NetnsTopology> net;
    std::unique_ptr<TICMP> icmp;
    EventLog log;
};

TEST_P(NetnsEngineTest, TargetBehindTheRouterAnswers) {
    ASSERT_EQ(ping(NetnsTopology::targetAddress()), 1);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("No error"));
    const IcmpEchoReply r = icmp->LastReply();
    EXPECT_EQ(r.Address, addr("10.201.2.2"));
    EXPECT_EQ(r.Status, 0u);
    EXPECT_EQ(r.DataSize, 56);
    EXPECT_EQ(r.Options.Ttl, 63); // one router on the way back
    EXPECT_EQ(log.events, QStringList({"request", "reply:1"}));
}

TEST_P(NetnsEngineTest, Ttl1ExpiresAtTheRouter) {
    ASSERT_EQ(ping(NetnsTopology::targetAddress(), 1), 1);
    EXPECT_EQ(icmp->LastError(), IpStatus::TtlExpiredTransit);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("TTL expired in transit"));
    EXPECT_EQ(icmp->LastReply().Address, addr("10.201.1.2"));
    EXPECT_EQ(icmp->LastReply().Status, IpStatus::TtlExpiredTransit);
    EXPECT_EQ(log.events, QStringList({"request", "reply:1"}));
}

TEST_P(NetnsEngineTest, RouterRejectsAnAddress) {
    ASSERT_EQ(ping(NetnsTopology::rejectedAddress()), 1);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("Destination host unreachable"));
    EXPECT_EQ(icmp->LastReply().Address, addr("10.201.1.2"));
    EXPECT_EQ(icmp->LastReply().Status, IpStatus::DestHostUnreachable);
}

TEST_P(NetnsEngineTest, AnErrorDoesNotFailTheNextEcho) {
    ASSERT_EQ(ping(NetnsTopology::targetAddress(), 1), 1);
    ASSERT_EQ(ping(NetnsTopology::targetAddress()), 1);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("No error"));
}

TEST_P(NetnsEngineTest, ALateErrorDoesNotFailTheNextEcho) {
    // The error about the first echo comes after it stopped waiting and is queued on the
    // socket (a ping socket then fails its next send once); the next echo must not suffer.
    ASSERT_TRUE(net->startResponder(300, NetnsTopology::Junk::Unreachable))
        << net->lastError().toStdString();
    icmp->SetTimeout(100);
    EXPECT_EQ(ping(NetnsTopology::targetAddress()), 0);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("Request timed out"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    icmp->SetTimeout(2000);
    ASSERT_EQ(ping(NetnsTopology::routerAddress()), 1);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("No error"));
    EXPECT_EQ(icmp->LastReply().Address, addr("10.201.1.2"));
    // And an error that answers in time is still one reply from its sender.
    ASSERT_EQ(ping(NetnsTopology::targetAddress()), 1);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("Destination host unreachable"));
    EXPECT_EQ(icmp->LastReply().Address, addr("10.201.2.2"));
}

TEST_P(NetnsEngineTest, NoRouteHereIsAnImmediateLocalError) {
    // Only the guard route covers this address.
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ping(NetnsTopology::unroutedAddress()), 0);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("Destination host unreachable"));
    EXPECT_EQ(log.events, QStringList({"request", "reply:0"}));
}

TEST_P(NetnsEngineTest, CutLinkTimesOutThenRecovers) {
    ASSERT_EQ(ping(NetnsTopology::targetAddress()), 1);
    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    icmp->SetTimeout(1000);
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(ping(NetnsTopology::targetAddress()), 0);
        EXPECT_LT(t.elapsed(), 1000 + kSlack);
        EXPECT_EQ(icmp->LastError(), IpStatus::ReqTimedOut);
        EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("Request timed out"));
        EXPECT_EQ(icmp->LastReply().Address, 0u);
        EXPECT_EQ(log.events, QStringList({"request", "reply:0"}));
    }
    ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    icmp->SetTimeout(2000);
    // The link needs a moment to carry again; meanwhile the router may still report the
    // target unreachable for a request it held while finding the target's link address.
    bool answered = false;
    for (int i = 0; i < 5 && !answered; ++i)
        answered = ping(NetnsTopology::targetAddress()) == 1 && icmp->LastError() == 0;
    EXPECT_TRUE(answered);
    EXPECT_EQ(icmp->LastReply().Address, addr("10.201.2.2"));
}

TEST_P(NetnsEngineTest, SilentTargetTimesOut) {
    ASSERT_TRUE(net->setTargetIgnoresEchoes(true)) << net->lastError().toStdString();
    icmp->SetTimeout(700);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ping(NetnsTopology::targetAddress()), 0);
    EXPECT_LT(t.elapsed(), 700 + kSlack);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("Request timed out"));
}

TEST_P(NetnsEngineTest, DelayShowsInRoundTripTime) {
    ASSERT_TRUE(net->startResponder(50)) << net->lastError().toStdString();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ping(NetnsTopology::targetAddress()), 1);
        const IcmpEchoReply r = icmp->LastReply();
        EXPECT_GE(r.RoundTripTime, 50u);
        EXPECT_LT(r.RoundTripTime, 1000u);
        EXPECT_EQ(r.Address, addr("10.201.2.2"));
        EXPECT_EQ(r.DataSize, 56);
    }
}

TEST_P(NetnsEngineTest, WrongRepliesAreIgnoredUntilTheRightOne) {
    using Junk = NetnsTopology::Junk;
    const struct {
        const char* what;
        Junk junk;
    } cases[] = {
        {"wrong identifier", Junk::WrongIdentifier},
        {"wrong sequence", Junk::WrongSequence},
        {"truncated", Junk::Truncated},
        {"bad checksum", Junk::BadChecksum},
        {"flood of foreign replies", Junk::Flood},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(net->startResponder(100, c.junk)) << net->lastError().toStdString();
        ASSERT_EQ(ping(NetnsTopology::targetAddress()), 1);
        EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("No error"));
        EXPECT_GE(icmp->LastReply().RoundTripTime, 100u); // not the early wrong one
        EXPECT_EQ(icmp->LastReply().DataSize, 56);
    }
}

TEST_P(NetnsEngineTest, ForeignPacketsDoNotExtendTheWait) {
    // Wrong replies every 5 ms, never the right one.
    ASSERT_TRUE(net->startResponder(-1, NetnsTopology::Junk::Flood))
        << net->lastError().toStdString();
    icmp->SetTimeout(600);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ping(NetnsTopology::targetAddress()), 0);
    EXPECT_LT(t.elapsed(), 600 + kSlack);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("Request timed out"));
}

TEST_P(NetnsEngineTest, StaleReplyToAnEarlierEchoIsIgnored) {
    ASSERT_TRUE(net->startResponder(300)) << net->lastError().toStdString();
    icmp->SetTimeout(100);
    EXPECT_EQ(ping(NetnsTopology::targetAddress()), 0);
    EXPECT_EQ(icmp->LastErrorText(), QStringLiteral("Request timed out"));
    // The first echo's reply comes ~200 ms into this one; only its own reply counts.
    icmp->SetTimeout(3000);
    ASSERT_EQ(ping(NetnsTopology::targetAddress()), 1);
    EXPECT_GE(icmp->LastReply().RoundTripTime, 300u);
}

TEST_P(NetnsEngineTest, OtherProgramsEchoesAreNotOurs) {
    QProcess other;
    other.start(QStringLiteral("ping"),
                {QStringLiteral("-q"), QStringLiteral("-i"), QStringLiteral("0.01"),
                 QStringLiteral("-c"), QStringLiteral("300"), NetnsTopology::targetAddress()});
    ASSERT_TRUE(other.waitForStarted(5000));
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(ping(NetnsTopology::targetAddress(), i % 2 ? 64 : 1), 1) << i;
        EXPECT_EQ(icmp->LastError(), i % 2 ? 0u : IpStatus::TtlExpiredTransit) << i;
    }
    other.kill();
    other.waitForFinished(3000);
}

// A reply counts by the kernel's receive time against its echo's own deadline: one that comes
// after the deadline is lost although it is read at once, and one that came in time counts
// although a busy event loop reads it only after the deadline.
TEST_P(NetnsEngineTest, ReplyCountsByItsReceiveTimeAgainstTheDeadline) {
    icmp->SetTimeout(200);
    ASSERT_TRUE(net->startResponder(205)) << net->lastError().toStdString();
    EXPECT_EQ(ping(NetnsTopology::targetAddress()), 0);
    EXPECT_EQ(icmp->LastError(), IpStatus::ReqTimedOut);
    EXPECT_EQ(icmp->LastReply().Address, 0u);
    EXPECT_EQ(log.events, QStringList({"request", "reply:0"}));

    ASSERT_TRUE(net->startResponder(20)) << net->lastError().toStdString();
    log.events.clear();
    ASSERT_EQ(icmp->SendPing(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // a handler holds the loop
    QDeadlineTimer deadline(5000);
    while (log.events.size() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(log.events, QStringList({"request", "reply:1"}));
    EXPECT_EQ(icmp->LastError(), 0u);
    EXPECT_GE(icmp->LastReply().RoundTripTime, 20u);
    EXPECT_LT(icmp->LastReply().RoundTripTime, 200u);
}

// Echoes are sent at once and end later, each with its own reply; dropped ones end silently.
TEST_P(NetnsEngineTest, EchoesInFlightEndEachWithItsOwnReply) {
    ASSERT_TRUE(net->startResponder(100)) << net->lastError().toStdString();
    icmp->SetAddress(NetnsTopology::targetAddress());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(icmp->SendPing(), 1);
    EXPECT_EQ(icmp->PendingPings(), 3);
    EXPECT_EQ(log.events, QStringList({"request", "request", "request"})); // none inside a call
    QDeadlineTimer deadline(10000);
    while (log.events.size() < 6 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(log.events.mid(3), QStringList({"reply:1", "reply:1", "reply:1"}));
    EXPECT_EQ(icmp->PendingPings(), 0);

    log.events.clear();
    ASSERT_EQ(icmp->SendPing(), 1);
    icmp->AbortPing();
    EXPECT_EQ(icmp->PendingPings(), 0);
    // The dropped echo's reply comes while the next echo waits; only the next one's counts.
    ASSERT_EQ(pingAndWait(*icmp), 1);
    EXPECT_EQ(log.events, QStringList({"request", "request", "reply:1"}));
    EXPECT_GE(icmp->LastReply().RoundTripTime, 100u);
}

// A neighbour answering 20 ms late reads 20.0x ms, as iputils ping reads it on the same path:
// our echoes and ping's alternate, and the least round trip of each side is compared (the
// least is the one the busy machine added least to).
TEST_P(NetnsEngineTest, RoundTripToTheMicrosecondAgreesWithPing) {
    ASSERT_TRUE(net->startResponder(20)) << net->lastError().toStdString();
    const QRegularExpression pingRtt(QStringLiteral("= ([\\d.]+)/"));
    std::vector<double> ours, theirs;
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(ping(NetnsTopology::targetAddress()), 1) << i;
        ours.push_back(double(icmp->LastRoundTripMicros()) / 1000.0);
        EXPECT_EQ(icmp->LastReply().RoundTripTime,
                  std::uint32_t(icmp->LastRoundTripMicros() / 1000));
        QProcess p;
        p.start(QStringLiteral("ping"),
                {QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"),
                 QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("2"),
                 NetnsTopology::targetAddress()});
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const auto m = pingRtt.match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        theirs.push_back(m.captured(1).toDouble());
    }
    const double ourLeast = *std::min_element(ours.begin(), ours.end());
    const double theirLeast = *std::min_element(theirs.begin(), theirs.end());
    EXPECT_GE(ourLeast, 20.0); // never less than the neighbour waited
    EXPECT_NEAR(ourLeast, theirLeast, 0.1);
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::printf("  least / median round trip: ours %.3f / %.3f ms, ping %.3f / %.3f ms\n", ourLeast,
                ours[ours.size() / 2], theirLeast, theirs[theirs.size() / 2]);
}

INSTANTIATE_TEST_SUITE_P(Sockets, NetnsEngineTest, ::testing::Values(Kind::Ping, Kind::Raw),
                         [](const auto& info) { return std::string(kindName(info.param)); });

} // namespace
