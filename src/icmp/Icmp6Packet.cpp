/*
 * Builds ICMPv6 echo requests and decides whether bytes read from a socket answer one of them.
 * matchRaw takes a raw socket's message and accepts either the reply or an error that quotes the
 * request; matchPingReply and quotesSequence divide that work for a ping socket. No state is kept,
 * so the caller passes in the identifier, sequence and destination it sent with. The matchers
 * check the size before they read a field, and write *out only when they return true.
 */
#include "Icmp6Packet.h"

#include "IcmpPacket.h"
#include "IpStatus.h"

#include <algorithm>

namespace Icmp6Packet {
namespace {

// Big-endian read that works at any alignment and on any host: bytes 0x12 0x34 give 0x1234. The
// caller must have checked that two bytes are there.
std::uint16_t get16(const std::uint8_t* p) {
    return std::uint16_t((p[0] << 8) | p[1]);
}

bool sameAddress(const std::uint8_t* p, const Address& a) {
    return std::equal(a.begin(), a.end(), p);
}

} // namespace

void echoRequest(std::uint16_t identifier, std::uint16_t sequence, const void* data,
                 std::size_t size, std::vector<std::uint8_t>* out) {
    IcmpPacket::echoHeader(kEchoRequest, identifier, sequence, data, size, out);
}

std::uint32_t statusForError(std::uint8_t type, std::uint8_t code) {
    switch (type) {
    case kDestUnreachable:
        switch (code) {
        case 0: // no route
            return IpStatus::DestNetUnreachable;
        case 4:
            return IpStatus::DestPortUnreachable;
        case 1:                                   // administratively prohibited
        case 5:                                   // source address failed policy
        case 6:                                   // reject route
            return IpStatus::DestProtUnreachable; // as the platform reports "prohibited"
        default:                                  // address unreachable, beyond scope, ...
            return IpStatus::DestHostUnreachable;
        }
    case kPacketTooBig:
        return IpStatus::PacketTooBig;
    case kTimeExceeded:
        return code == 1 ? IpStatus::TtlExpiredReassem : IpStatus::TtlExpiredTransit;
    case kParameterProblem:
        return IpStatus::ParamProblem;
    default:
        // Zero doubles as "not an error": matchRaw rejects the message on it, so no status
        // returned above may be 0.
        return 0;
    }
}

bool matchRaw(const std::uint8_t* message, std::size_t size, const Address& from,
              const Address& dest, std::uint16_t identifier, std::uint16_t sequence, Match* out) {
    if (size < kHeaderSize)
        return false;
    const std::uint8_t type = message[0];
    if (type == kEchoReply) {
        if (message[1] != 0 || from != dest || get16(message + 4) != identifier ||
            get16(message + 6) != sequence)
            return false;
        *out = Match{};
        out->dataSize = size - kHeaderSize;
        return true;
    }
    const std::uint32_t status = statusForError(type, message[1]);
    if (status == 0)
        return false;
    // The error quotes our request: its IPv6 header, then at least the echo header. A request
    // of ours carries no extension header.
    const std::uint8_t* quoted = message + kHeaderSize;
    const std::size_t quotedSize = size - kHeaderSize;
    // The size test must stay first, since it guards the reads after it: 40 + 8 = 48 quoted bytes,
    // so 56 with the error's own header. Byte 6 is the next header and bytes 24 to 39 are the
    // destination, which must be ours because the error itself may come from any router.
    if (quotedSize < kIpv6HeaderSize + kHeaderSize || (quoted[0] >> 4) != 6 ||
        quoted[6] != kNextHeaderIcmp6 || !sameAddress(quoted + 24, dest))
        return false;
    const std::uint8_t* req = quoted + kIpv6HeaderSize;
    if (req[0] != kEchoRequest || get16(req + 4) != identifier || get16(req + 6) != sequence)
        return false;
    *out = Match{};
    out->error = true;
    out->status = status;
    return true;
}

bool matchPingReply(const std::uint8_t* message, std::size_t size, const Address& from,
                    const Address& dest, std::uint16_t sequence, Match* out) {
    if (size < kHeaderSize || message[0] != kEchoReply || from != dest ||
        get16(message + 6) != sequence)
        return false;
    *out = Match{};
    out->dataSize = size - kHeaderSize;
    return true;
}

// The bytes start at the ICMPv6 header, with no IPv6 header before it. A quote under 8 bytes is
// refused before any read.
bool quotesSequence(const std::uint8_t* quoted, std::size_t size, std::uint16_t sequence) {
    return size >= kHeaderSize && quoted[0] == kEchoRequest && get16(quoted + 6) == sequence;
}

} // namespace Icmp6Packet
