// The echo engine beside other programs' ICMP traffic in the same network namespace.

#include "IcmpTestSupport.h"
#include "icmp/TICMP.h"

#include <gtest/gtest.h>
#include <string>

using namespace icmptest;

namespace {

class ForeignTrafficTest : public ::testing::TestWithParam<Kind> {};

TEST_P(ForeignTrafficTest, AFloodOfForeignEchoesCostsNoReply) {
    NV_PREPARE_ICMP(GetParam());
    TICMP icmp;
    ASSERT_EQ(icmp.SocketKind(), GetParam());
    icmp.SetAddress(QStringLiteral("127.0.0.1"));
    icmp.SetTimeout(2000);
    ASSERT_EQ(icmp.SendPing(), 1);
    ForeignEchoes other;
    ASSERT_TRUE(other.ok());
    // Between two of our echoes another program's replies arrive, far more than a receive
    // queue holds; each of our echoes must still get its own reply.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        other.burst("127.0.0.1", 3000);
        ASSERT_EQ(icmp.SendPing(), 1) << icmp.LastErrorText().toStdString();
        EXPECT_EQ(icmp.LastError(), 0u);
        EXPECT_EQ(icmp.LastReply().Address, addr("127.0.0.1"));
        EXPECT_EQ(icmp.LastReply().DataSize, 56);
    }
}

INSTANTIATE_TEST_SUITE_P(Sockets, ForeignTrafficTest, ::testing::Values(Kind::Ping, Kind::Raw),
                         [](const auto& info) { return std::string(kindName(info.param)); });

} // namespace
