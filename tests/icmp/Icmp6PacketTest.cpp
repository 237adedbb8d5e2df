/*
 * Checks, purely in memory, how ICMPv6 echo requests are built, how received bytes are matched to
 * them and how errors become status codes. The request helper calls the builder being tested;
 * changing its first byte turns the request into a reply, and the error helper puts it behind a
 * quoted IPv6 header. Most tests start from a message that matches and then alter one thing, such
 * as an identifier, an address or the length, so that a failure points to the check concerned.
 */
#include "icmp/Icmp6Packet.h"
#include "icmp/IpStatus.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Icmp6Packet::Address;
// Two different bytes, so that swapping them would show.
constexpr std::uint16_t kId = 0x1234;
constexpr std::uint16_t kSeq = 7;
// Differs from the router's address in the sixth byte alone, 2 against 1. Comparing just the last
// bytes would take the two for the same node.
const Address kDest = {0xfd, 0x4e, 0x76, 0x76, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const Address kRouter = {0xfd, 0x4e, 0x76, 0x76, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

Bytes request(std::uint16_t id, std::uint16_t seq, std::size_t dataSize = 56) {
    Bytes p;
    const Bytes data(dataSize, 'x');
    Icmp6Packet::echoRequest(id, seq, data.data(), data.size(), &p);
    return p;
}

// An ICMPv6 error of this type quoting our request (IPv6 header, then the request).
Bytes error(std::uint8_t type, std::uint8_t code, const Address& quotedDest, std::uint16_t id,
            std::uint16_t seq) {
    // An 8-byte ICMPv6 header, a 40-byte IPv6 header and the request of 8 + 56 bytes make 112 in
    // all. In the quoted header, byte 0 holds version 6, byte 6 the next header and bytes 24 to 39
    // the destination. Source and payload length stay zero, so a match must not depend on them.
    Bytes m = {type, code, 0, 0, 0, 0, 0, 0};
    Bytes ip(40, 0);
    ip[0] = 0x60;
    ip[6] = Icmp6Packet::kNextHeaderIcmp6;
    ip[7] = 64;
    std::copy(quotedDest.begin(), quotedDest.end(), ip.begin() + 24);
    m.insert(m.end(), ip.begin(), ip.end());
    const Bytes req = request(id, seq);
    m.insert(m.end(), req.begin(), req.end());
    return m;
}

TEST(Icmp6PacketTest, RequestCarriesIdentifierSequenceAndData) {
    const Bytes p = request(kId, kSeq, 3);
    // Type 128 and code 0, then a zero checksum that the kernel fills in on sending, then
    // identifier and sequence with the high byte first.
    EXPECT_EQ(p, (Bytes{128, 0, 0, 0, 0x12, 0x34, 0, 7, 'x', 'x', 'x'}));
}

TEST(Icmp6PacketTest, ErrorsMapOntoTheIpv4StatusCodes) {
    const struct {
        std::uint8_t type, code;
        std::uint32_t status;
    } cases[] = {
        {1, 0, IpStatus::DestNetUnreachable},
        {1, 1, IpStatus::DestProtUnreachable},
        {1, 2, IpStatus::DestHostUnreachable},
        {1, 3, IpStatus::DestHostUnreachable},
        {1, 4, IpStatus::DestPortUnreachable},
        {1, 5, IpStatus::DestProtUnreachable},
        {1, 6, IpStatus::DestProtUnreachable},
        {1, 200, IpStatus::DestHostUnreachable},
        {2, 0, IpStatus::PacketTooBig},
        {3, 0, IpStatus::TtlExpiredTransit},
        {3, 1, IpStatus::TtlExpiredReassem},
        {4, 0, IpStatus::ParamProblem},
        {4, 2, IpStatus::ParamProblem},
        {128, 0, 0},
        {129, 0, 0},
        {135, 0, 0},
    };
    // An unknown code of type 1, such as 200, still counts as an unreachable host. Types 128, 129
    // and 135 are no errors and give 0, so a caller can tell them apart from the rest.
    for (const auto& c : cases)
        EXPECT_EQ(Icmp6Packet::statusForError(c.type, c.code), c.status)
            << int(c.type) << "/" << int(c.code);
}

TEST(Icmp6PacketTest, RawRepliesMatchOnlyOurEchoFromTheDestination) {
    Bytes reply = request(kId, kSeq);
    // A reply has the layout of its request, so changing the type is enough.
    reply[0] = Icmp6Packet::kEchoReply;
    Icmp6Packet::Match m;
    ASSERT_TRUE(Icmp6Packet::matchRaw(reply.data(), reply.size(), kDest, kDest, kId, kSeq, &m));
    EXPECT_FALSE(m.error);
    EXPECT_EQ(m.dataSize, 56u);
    // Here and in the next two checks one thing is wrong at a time: the sender, the identifier,
    // the sequence.
    EXPECT_FALSE(Icmp6Packet::matchRaw(reply.data(), reply.size(), kRouter, kDest, kId, kSeq, &m));
    EXPECT_FALSE(
        Icmp6Packet::matchRaw(reply.data(), reply.size(), kDest, kDest, kId + 1, kSeq, &m));
    EXPECT_FALSE(
        Icmp6Packet::matchRaw(reply.data(), reply.size(), kDest, kDest, kId, kSeq + 1, &m));
    // There is no identifier to pass: the kernel sets it on a ping socket and hands over just the
    // replies that carry it.
    EXPECT_TRUE(Icmp6Packet::matchPingReply(reply.data(), reply.size(), kDest, kDest, kSeq, &m));
    EXPECT_FALSE(Icmp6Packet::matchPingReply(reply.data(), reply.size(), kRouter, kDest, kSeq, &m));
}

TEST(Icmp6PacketTest, ErrorsMatchOnlyWhenTheyQuoteOurRequest) {
    Icmp6Packet::Match m;
    const Bytes own = error(1, 0, kDest, kId, kSeq);
    // An error may come from any node on the way, so the sender is the router here. What must fit
    // is the destination inside the quote.
    ASSERT_TRUE(Icmp6Packet::matchRaw(own.data(), own.size(), kRouter, kDest, kId, kSeq, &m));
    EXPECT_TRUE(m.error);
    EXPECT_EQ(m.status, IpStatus::DestNetUnreachable);

    // Each of these is a well-formed error whose quote differs from our request in one field:
    // destination, identifier or sequence.
    for (const Bytes& foreign : {error(1, 0, kRouter, kId, kSeq), error(1, 0, kDest, kId + 1, kSeq),
                                 error(1, 0, kDest, kId, kSeq + 1)})
        EXPECT_FALSE(
            Icmp6Packet::matchRaw(foreign.data(), foreign.size(), kRouter, kDest, kId, kSeq, &m));

    // Cut anywhere short of the quoted echo header: never read past the bytes received.
    for (std::size_t size = 0; size < 8 + 40 + 8; ++size) {
        const Bytes cut(own.begin(), own.begin() + std::ptrdiff_t(size));
        EXPECT_FALSE(Icmp6Packet::matchRaw(cut.data(), cut.size(), kRouter, kDest, kId, kSeq, &m))
            << size;
    }
    // A quoted packet that is no IPv6 or carries no ICMPv6 is not ours.
    Bytes notV6 = own;
    // Byte 8 is the first of the quoted IP header, and 0x45 there means version 4.
    notV6[8] = 0x45;
    EXPECT_FALSE(Icmp6Packet::matchRaw(notV6.data(), notV6.size(), kRouter, kDest, kId, kSeq, &m));
    Bytes udp = own;
    // Byte 6 of the quoted header names the next protocol, and 17 is UDP.
    udp[8 + 6] = 17;
    EXPECT_FALSE(Icmp6Packet::matchRaw(udp.data(), udp.size(), kRouter, kDest, kId, kSeq, &m));
}

TEST(Icmp6PacketTest, ErrorQueueQuotesAreCheckedForOurSequence) {
    const Bytes req = request(kId, kSeq);
    // The error queue hands back the request itself with no IP header before it, so the sequence
    // is found at bytes 6 and 7. A length of 7 cuts it in half and must fail.
    EXPECT_TRUE(Icmp6Packet::quotesSequence(req.data(), req.size(), kSeq));
    EXPECT_FALSE(Icmp6Packet::quotesSequence(req.data(), req.size(), kSeq + 1));
    EXPECT_FALSE(Icmp6Packet::quotesSequence(req.data(), 7, kSeq));
}

} // namespace
