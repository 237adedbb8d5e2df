/*
 * Checks the conversion between dotted IPv4 text and a 32-bit number. The two directions differ in
 * byte order: parse gives the first group in the highest byte of the value, while toText expects
 * the first group first in memory, so a parsed value must go through qToBigEndian before it is
 * written.
 */
#include "platform/DottedQuad.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Widening before the shift keeps a large first group out of the sign bit of int. host(192, 168,
// 1, 1) is 0xC0A80101.
std::uint32_t host(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | d;
}

TEST(DottedQuad, ReadsFourDecimalGroupsAndNothingElse) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"192.168.1.1", host(192, 168, 1, 1)},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"010.002.3.009", host(10, 2, 3, 9)}, // leading zeros are decimal
        {"", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.4.", std::nullopt},
        {".1.2.3.4", std::nullopt},
        {"1..2.3", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.0004", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"127.1", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"1.2.3.\xd9\xa4", std::nullopt}, // a digit of another script
    };
    for (const auto& c : cases)
        EXPECT_EQ(DottedQuad::parse(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
}

TEST(DottedQuad, WritesTheFirstByteInMemoryFirst) {
    EXPECT_EQ(DottedQuad::toText(qToBigEndian(host(10, 0, 200, 7))), QStringLiteral("10.0.200.7"));
    EXPECT_EQ(DottedQuad::toText(0), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(DottedQuad::toText(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));
}

} // namespace
