#include "icmp/Ipv4Address.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

std::uint32_t net(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return qToBigEndian(std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 |
                        d);
}

TEST(Ipv4Address, ParsesLikeInetAddrButDottedQuadsAreDecimal) {
    const struct {
        const char* text;
        std::uint32_t expected;
    } cases[] = {
        {"192.168.1.1", net(192, 168, 1, 1)},
        {"0.0.0.0", 0},
        {"127.0.0.1", net(127, 0, 0, 1)},
        // leading zeros are decimal: "010" is ten, never eight
        {"010.0.0.1", net(10, 0, 0, 1)},
        {"01.002.3.4", net(1, 2, 3, 4)},
        {"010.010.010.010", net(10, 10, 10, 10)},
        {"009.08.0.1", net(9, 8, 0, 1)},
        // the short forms inet_addr takes
        {"127.1", net(127, 0, 0, 1)},
        {"10.1.258", net(10, 1, 1, 2)},
        {"0x7f.1", net(127, 0, 0, 1)},
        {"2130706433", net(127, 0, 0, 1)},
        // all ones is the value for "no address"
        {"255.255.255.255", Ipv4Address::None},
        // not addresses
        {"", Ipv4Address::None},
        {" 1.2.3.4", Ipv4Address::None},
        {"1.2.3.4 ", Ipv4Address::None},
        {"1.2.3.4.5", Ipv4Address::None},
        {"1..2.3", Ipv4Address::None},
        {"1.2.3.", Ipv4Address::None},
        {"256.1.1.1", Ipv4Address::None},
        {"1.2.3.a", Ipv4Address::None},
        {"localhost", Ipv4Address::None},
        {"08.1", Ipv4Address::None}, // not a dotted quad, so C notation: 8 is no octal digit
        {"4294967296", Ipv4Address::None},
        {"-1.2.3.4", Ipv4Address::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ipv4Address::parse(QString::fromLatin1(c.text)), c.expected) << c.text;
}

} // namespace
