// Probes through the ping component: one Result per probe, told from the event loop, with the
// component's TTL and length on the wire.

#include "icmp/PingTransport.h"
#include "IcmpTestSupport.h"
#include "icmp/TPing.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <optional>

using namespace icmptest;

namespace {

class PingTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        NV_PREPARE_ICMP(Kind::Ping);
        ping = std::make_unique<TPing>();
        probes = std::make_unique<PingTransport>(*ping);
    }
    // Sends one probe and runs the loop until its verdict. The flag is cleared only after send has
    // returned, so a callback from inside send fails the test. The result stays empty if none
    // came, which callers assert.
    std::optional<ProbeTransport::Result> probe(const QString& host, int timeoutMs = 2000) {
        std::optional<ProbeTransport::Result> result;
        bool insideSend = true;
        probes->send(host, timeoutMs, [&](const ProbeTransport::Result& r) {
            EXPECT_FALSE(insideSend);
            result = r;
        });
        insideSend = false;
        testfs::waitFor([&] { return result.has_value(); });
        return result;
    }
    // Declared before the transport that refers to it, so it is destroyed after it.
    std::unique_ptr<TPing> ping;
    std::unique_ptr<PingTransport> probes;
};

TEST_F(PingTransportTest, AReplyCarriesTheComponentsTtlAndLength) {
    ping->SetTTL(3);
    ping->SetSize(200);
    const auto r = probe(QStringLiteral("127.0.0.5"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->replied);
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->address, QStringLiteral("127.0.0.5"));
    EXPECT_EQ(r->replyFrom, QStringLiteral("127.0.0.5"));
    EXPECT_GT(r->roundTripUs, 0);
    EXPECT_EQ(r->error, QString());
    // The size set on the component comes back in the reply, so the probe went out with the
    // component's own settings.
    EXPECT_EQ(ping->LastReply().DataSize, 200);
    EXPECT_EQ(ping->TTL(), 3);
    // This is the timeout handed to send, by default 2000 in probe: the transport sets it on the
    // component.
    EXPECT_EQ(ping->Timeout(), 2000);
}

TEST_F(PingTransportTest, AHostWithoutAddressFailsLaterWithTheComponentsReason) {
    // All ones is the value that address parsing uses for no address, so this host cannot be
    // pinged.
    const auto r = probe(QStringLiteral("255.255.255.255"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->replied);
    EXPECT_NE(r->status, 0u);
    EXPECT_EQ(r->replyFrom, QString());
    EXPECT_EQ(r->error, QStringLiteral("Bad Destination"));
    EXPECT_FALSE(probes->busy());
}

TEST_F(PingTransportTest, ACancelledOrReplacedProbeIsNeverTold) {
    int first = 0;
    const std::uint64_t dropped =
        probes->send(QStringLiteral("127.0.0.5"), 2000, [&](const auto&) { ++first; });
    probes->cancel(dropped);
    EXPECT_FALSE(probes->busy());
    // Not cancelled: the next send takes its place, and that alone must silence it.
    probes->send(QStringLiteral("127.0.0.5"), 2000, [&](const auto&) { ++first; });
    std::optional<ProbeTransport::Result> second;
    probes->send(QStringLiteral("127.0.0.6"), 2000,
                 [&](const ProbeTransport::Result& r) { second = r; });
    ASSERT_TRUE(testfs::waitFor([&] { return second.has_value(); }));
    EXPECT_EQ(second->replyFrom, QStringLiteral("127.0.0.6"));
    // Whatever was already queued for the others was dropped with them.
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 0);
    // The dropped probes must not linger in the engine either.
    EXPECT_EQ(ping->Engine()->PendingPings(), 0);
}

TEST_F(PingTransportTest, DestroyedWithAVerdictQueued) {
    bool told = false;
    probes->send(QStringLiteral("255.255.255.255"), 2000, [&](const auto&) { told = true; });
    // Destroyed before the loop has run, while the verdict on the unusable host still waits to be
    // delivered.
    probes.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(told);
    // The component outlives the transport, so a handler left behind would call into a destroyed
    // object.
    EXPECT_FALSE(ping->OnEchoReply);
}

} // namespace
