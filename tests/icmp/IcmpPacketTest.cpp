/*
 * Builds ICMP messages and whole IPv4 datagrams byte by byte and checks how IcmpPacket writes,
 * sums and matches them, with no socket involved. The helpers stack up: an echo reply is a request
 * with its type changed and its checksum redone, datagram puts an IP header before it, and a
 * router error quotes a request inside another ICMP message. Matching takes the target, identifier
 * and sequence of one request, so the negative cases mostly alter one property of a packet that
 * would otherwise match. Raw-socket matching expects the IP header, ping-socket matching starts at
 * the ICMP header.
 */
#include "icmp/IcmpPacket.h"
#include "icmp/IpStatus.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// Its two bytes differ, so an identifier written or read in the wrong byte order would not compare
// equal.
constexpr std::uint16_t kId = 0x1234;
constexpr std::uint16_t kSeq = 7;
const std::uint32_t kDest = 0x0302C90A; // 10.201.2.3 in network order, as read from memory

// A 20-byte header without options. The total length goes in high byte first: an 18-byte payload
// gives 38, stored as 00 26. The header checksum stays zero, so these tests rely on the matcher
// not checking it.
Bytes ipHeader(std::size_t payload, std::uint8_t ttl, std::uint32_t src, std::uint32_t dst) {
    Bytes h(20, 0);
    // Version 4 in the high half, and a header length of 5 words of 4 bytes, thus 20 bytes, in the
    // low half.
    h[0] = 0x45;
    const std::size_t total = 20 + payload;
    h[2] = std::uint8_t(total >> 8);
    h[3] = std::uint8_t(total);
    h[6] = 0x40; // DF
    h[8] = ttl;
    // Protocol 1 is ICMP.
    h[9] = 1;
    std::memcpy(&h[12], &src, 4);
    std::memcpy(&h[16], &dst, 4);
    return h;
}

void fixChecksum(Bytes& icmp) {
    // The checksum is defined over the message with its own field zero; an old value left in would
    // spoil the sum.
    icmp[2] = icmp[3] = 0;
    const auto sum = IcmpPacket::checksum(icmp.data(), icmp.size());
    icmp[2] = std::uint8_t(sum >> 8);
    icmp[3] = std::uint8_t(sum);
}

Bytes echoReply(std::uint16_t id, std::uint16_t seq, std::size_t dataSize) {
    Bytes icmp = IcmpPacket::echoRequest(id, seq, Bytes(dataSize, 'x').data(), dataSize);
    // Changing the type from 8 to 0 makes the request's checksum wrong, hence the new one on the
    // next line.
    icmp[0] = IcmpPacket::kEchoReply;
    fixChecksum(icmp);
    return icmp;
}

// The sender defaults to the target itself, as in a genuine reply. The TTL of 63 is what the reply
// test expects to read back.
Bytes datagram(const Bytes& icmp, std::uint32_t src = kDest) {
    Bytes d = ipHeader(icmp.size(), 63, src, 0x0101C90A);
    d.insert(d.end(), icmp.begin(), icmp.end());
    return d;
}

// An ICMP error from a router, quoting our request's IP header and its first bytes.
Bytes routerError(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq,
                  std::size_t quotedRequestBytes = 8) {
    Bytes request = IcmpPacket::echoRequest(id, seq, "abcdefgh", 8);
    // The quoted header has our address as source and the target as destination, the direction of
    // the request and the reverse of a reply's.
    Bytes quoted = ipHeader(request.size(), 1, 0x0101C90A, kDest);
    // The default of 8 bytes covers the request's ICMP header, with identifier and sequence in
    // bytes 4 to 7. Quoting 4 leaves both out, and the limit to the request's size keeps the range
    // inside it.
    quoted.insert(quoted.end(), request.begin(),
                  request.begin() + std::min(quotedRequestBytes, request.size()));
    Bytes icmp{type, code, 0, 0, 0, 0, 0, 0};
    icmp.insert(icmp.end(), quoted.begin(), quoted.end());
    fixChecksum(icmp);
    return datagram(icmp, 0x0201C90A);
}

TEST(IcmpPacket, EchoRequestCarriesIdentifierSequenceAndData) {
    const Bytes p = IcmpPacket::echoRequest(kId, kSeq, "hello", 5);
    ASSERT_EQ(p.size(), 13u);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[4] << 8 | p[5], kId);
    EXPECT_EQ(p[6] << 8 | p[7], kSeq);
    EXPECT_EQ(std::string(p.begin() + 8, p.end()), "hello");
    // Summing a message with its correct checksum in place gives zero, which is how a receiver
    // verifies it.
    EXPECT_EQ(IcmpPacket::checksum(p.data(), p.size()), 0);
}

// RFC 1071's worked example and its lengths around it: every tail a word-wide sum can leave.
TEST(IcmpPacket, ChecksumOfKnownBytes) {
    const Bytes rfc{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7, 0xAB};
    // An odd last byte counts as the high half of a word: 3 bytes give 0001 + F200 = F201, whose
    // complement is 0DFE. For 6 bytes the sum 1E6F9 folds its carry back to E6FA, and the
    // complement is 1905.
    const struct {
        std::size_t size;
        std::uint16_t sum;
    } cases[] = {{0, 0xFFFF}, {3, 0x0DFE}, {6, 0x1905}, {8, 0x220D}, {9, 0x770C}};
    for (const auto& c : cases)
        EXPECT_EQ(IcmpPacket::checksum(rfc.data(), c.size), c.sum) << c.size << " bytes";
}

TEST(IcmpPacket, RawReplyToOurRequestMatches) {
    const Bytes d = datagram(echoReply(kId, kSeq, 10));
    IcmpPacket::Match m;
    ASSERT_TRUE(IcmpPacket::matchRaw(d.data(), d.size(), kDest, kId, kSeq, &m));
    EXPECT_EQ(m.kind, IcmpPacket::Match::Kind::Reply);
    EXPECT_EQ(m.from, kDest);
    EXPECT_EQ(m.status, 0u);
    // Counts the echo data alone, without the 8-byte ICMP header.
    EXPECT_EQ(m.dataSize, 10u);
    EXPECT_EQ(m.ttl, 63);
    // The flags are the top three bits of header byte 6: 0x40 shifted right by 5 is 2.
    EXPECT_EQ(m.flags, 2); // DF
}

TEST(IcmpPacket, RouterErrorsQuotingOurRequestMatchWithTheirStatus) {
    const struct {
        std::uint8_t type, code;
        std::uint32_t status;
    } cases[] = {
        {11, 0, IpStatus::TtlExpiredTransit},  {11, 1, IpStatus::TtlExpiredReassem},
        {3, 0, IpStatus::DestNetUnreachable},  {3, 1, IpStatus::DestHostUnreachable},
        {3, 2, IpStatus::DestProtUnreachable}, {3, 3, IpStatus::DestPortUnreachable},
        {3, 4, IpStatus::PacketTooBig},        {3, 13, IpStatus::DestHostUnreachable},
        {12, 0, IpStatus::ParamProblem},       {4, 0, IpStatus::SourceQuench},
    };
    for (const auto& c : cases) {
        const Bytes d = routerError(c.type, c.code, kId, kSeq);
        // Made anew for each case, so no field can pass on a value left by the one before.
        IcmpPacket::Match m;
        ASSERT_TRUE(IcmpPacket::matchRaw(d.data(), d.size(), kDest, kId, kSeq, &m))
            << int(c.type) << "/" << int(c.code);
        EXPECT_EQ(m.kind, IcmpPacket::Match::Kind::Error);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.from, 0x0201C90Au);
    }
}

TEST(IcmpPacket, EverythingElseIsIgnored) {
    Bytes badChecksum = datagram(echoReply(kId, kSeq, 10));
    // Damages the last data byte and leaves the checksum as it was; the headers still fit our
    // request.
    badChecksum.back() ^= 0xFF;
    Bytes shortIp = datagram(echoReply(kId, kSeq, 0));
    shortIp.resize(19);
    Bytes headerCut = datagram(echoReply(kId, kSeq, 0));
    // A full IP header, but only half of the 8-byte ICMP header.
    headerCut.resize(20 + 4);
    Bytes lyingLength = datagram(echoReply(kId, kSeq, 0));
    lyingLength[0] = 0x4F; // header length 60 > the 28 bytes at hand
    Bytes notIcmp = datagram(echoReply(kId, kSeq, 0));
    // Protocol 17 is UDP; the bytes behind the header still look like our reply.
    notIcmp[9] = 17;
    Bytes ipv6 = datagram(echoReply(kId, kSeq, 0));
    ipv6[0] = 0x65;
    // Identifier, sequence and sender all fit, so only the message type tells it from a reply.
    Bytes request = datagram(IcmpPacket::echoRequest(kId, kSeq, nullptr, 0));

    const struct {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"empty", {}},
        {"other identifier", datagram(echoReply(kId + 1, kSeq, 10))},
        {"reply from another node than the target", datagram(echoReply(kId, kSeq, 10), kDest + 1)},
        {"other sequence (stale reply)", datagram(echoReply(kId, kSeq - 1, 10))},
        {"bad checksum", badChecksum},
        {"shorter than an IP header", shortIp},
        {"ICMP shorter than its header", headerCut},
        {"IP header longer than the packet", lyingLength},
        {"not ICMP", notIcmp},
        {"not IPv4", ipv6},
        {"an echo request", request},
        {"error about another request", routerError(11, 0, kId, kSeq + 1)},
        {"error about another program's request", routerError(11, 0, kId ^ 0xFF, kSeq)},
        {"error quoting too little", routerError(11, 0, kId, kSeq, 4)},
        {"redirect", routerError(5, 1, kId, kSeq)},
    };
    for (const auto& c : cases) {
        IcmpPacket::Match m;
        EXPECT_FALSE(IcmpPacket::matchRaw(c.packet.data(), c.packet.size(), kDest, kId, kSeq, &m))
            << c.what;
    }
    // An error quoting a request to another destination is no answer to ours.
    const Bytes other = routerError(11, 0, kId, kSeq);
    IcmpPacket::Match m;
    EXPECT_FALSE(IcmpPacket::matchRaw(other.data(), other.size(), kDest + 1, kId, kSeq, &m));
}

TEST(IcmpPacket, PingSocketMessages) {
    const Bytes reply = echoReply(kId, kSeq, 3);
    IcmpPacket::Match m;
    // A ping socket hands over the ICMP message without its IP header, so the sender's address is
    // passed in next to the expected one. No identifier is passed, as the kernel picks that itself
    // and delivers only replies to this socket's own.
    ASSERT_TRUE(IcmpPacket::matchPingReply(reply.data(), reply.size(), kDest, kDest, kSeq, &m));
    EXPECT_EQ(m.dataSize, 3u);
    EXPECT_EQ(m.from, kDest);
    EXPECT_FALSE(
        IcmpPacket::matchPingReply(reply.data(), reply.size(), kDest, kDest, kSeq + 1, &m));
    EXPECT_FALSE(
        IcmpPacket::matchPingReply(reply.data(), reply.size(), kDest + 1, kDest, kSeq, &m));
    // One byte short of the ICMP header. The buffer behind it is still whole, so a matcher that
    // ignored the size would accept it.
    EXPECT_FALSE(IcmpPacket::matchPingReply(reply.data(), 7, kDest, kDest, kSeq, &m));
    EXPECT_FALSE(IcmpPacket::matchPingReply(reply.data(), 0, kDest, kDest, kSeq, &m));

    const Bytes request = IcmpPacket::echoRequest(kId, kSeq, nullptr, 0);
    EXPECT_TRUE(IcmpPacket::quotesSequence(request.data(), request.size(), kSeq));
    EXPECT_FALSE(IcmpPacket::quotesSequence(request.data(), request.size(), kSeq + 1));
    // The sequence lies in bytes 6 and 7, so 6 bytes end just before it.
    EXPECT_FALSE(IcmpPacket::quotesSequence(request.data(), 6, kSeq));
}

} // namespace
