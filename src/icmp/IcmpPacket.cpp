/*
 * Builds ICMPv4 echo requests and decides whether received bytes answer a particular one. Requests
 * go through echoHeader, and echoRequest then adds the checksum. On the way back, matchRaw parses
 * a whole IP datagram, and for an error also the request quoted inside it, while matchPingReply
 * and quotesSequence work on bare ICMP messages. The functions share no state, so the caller
 * passes in the destination, identifier and sequence it is waiting for.
 */
#include "IcmpPacket.h"

#include "IpStatus.h"

#include <algorithm>
#include <cstring>

namespace IcmpPacket {
namespace {

// Reads a big-endian word bytewise, so p needs no alignment; the caller must have checked that two
// bytes are there.
std::uint16_t get16(const std::uint8_t* p) {
    return std::uint16_t((p[0] << 8) | p[1]);
}
std::uint32_t getRaw32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4); // kept in network order
    return v;
}

// Addresses stay in network order, so they compare directly with dest; the other numbers are in
// host form.
struct IpHeader {
    std::size_t headerSize = 0;
    std::size_t totalSize = 0; // as far as the bytes at hand reach
    std::uint8_t protocol = 0, ttl = 0, tos = 0, flags = 0;
    std::uint32_t src = 0, dst = 0;
};

// Serves both the outer header and the one quoted in an error. On success 20 <= headerSize <=
// totalSize <= size, so callers can subtract headerSize without wrapping.
bool readIpHeader(const std::uint8_t* p, std::size_t size, IpHeader* h) {
    if (size < 20 || (p[0] >> 4) != 4)
        return false;
    // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and larger values mean IP
    // options follow.
    h->headerSize = std::size_t(p[0] & 0x0F) * 4;
    if (h->headerSize < 20 || h->headerSize > size)
        return false;
    const std::size_t total = get16(p + 2);
    // A quoted header may claim more than was quoted; never read past what we have.
    h->totalSize = total < h->headerSize ? size : std::min(total, size);
    h->tos = p[1];
    // The top three bits of byte 6 are the flags: don't-fragment, 0x40 there, becomes 0x02, the
    // value of kIpFlagDontFragment.
    h->flags = std::uint8_t(p[6] >> 5);
    h->ttl = p[8];
    h->protocol = p[9];
    h->src = getRaw32(p + 12);
    h->dst = getRaw32(p + 16);
    return true;
}

} // namespace

// The ones' complement sum is the same in either byte order and over words of any width, so
// it adds whole 32-bit words as they lie in memory and turns the folded sum around once.
std::uint16_t checksum(const std::uint8_t* data, std::size_t size) {
    // 64 bits wide, so carries out of the 32-bit additions collect in the upper half until the
    // fold.
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, data + i, sizeof word);
        sum += word;
    }
    // One to three bytes left over are padded with zeros at the end, which adds nothing to the
    // sum.
    if (i < size) {
        std::uint8_t tail[4] = {};
        std::memcpy(tail, data + i, size - i);
        std::uint32_t word;
        std::memcpy(&word, tail, sizeof word);
        sum += word;
    }
    // Repeated because adding the carries can itself carry past 16 bits.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    // Bytes 08 00 00 00 00 01 00 02 on a little-endian machine sum to 0x02000108, fold to 0x0308
    // and invert to 0xFCF7; that lies in memory as F7 FC, which get16 reads as 0xF7FC.
    const auto folded = std::uint16_t(~sum);
    std::uint8_t bytes[2];
    std::memcpy(bytes, &folded, sizeof folded);
    return get16(bytes);
}

void echoHeader(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence,
                const void* data, std::size_t size, std::vector<std::uint8_t>* out) {
    std::vector<std::uint8_t>& p = *out;
    // Clears the header but keeps the vector's capacity; data must therefore not point into *out.
    p.assign(kHeaderSize, 0);
    p[0] = type;
    p[4] = std::uint8_t(identifier >> 8);
    p[5] = std::uint8_t(identifier);
    p[6] = std::uint8_t(sequence >> 8);
    p[7] = std::uint8_t(sequence);
    // With size 0, data is not touched and may be null.
    if (size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        p.insert(p.end(), bytes, bytes + size);
    }
}

void echoRequest(std::uint16_t identifier, std::uint16_t sequence, const void* data,
                 std::size_t size, std::vector<std::uint8_t>* out) {
    echoHeader(kEchoRequest, identifier, sequence, data, size, out);
    std::vector<std::uint8_t>& p = *out;
    // Must run while bytes 2 and 3 are still zero, since the sum covers them too.
    const std::uint16_t sum = checksum(p.data(), p.size());
    p[2] = std::uint8_t(sum >> 8);
    p[3] = std::uint8_t(sum);
}

std::vector<std::uint8_t> echoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                      const void* data, std::size_t size) {
    std::vector<std::uint8_t> p;
    echoRequest(identifier, sequence, data, size, &p);
    return p;
}

std::uint32_t statusForError(std::uint8_t type, std::uint8_t code) {
    switch (type) {
    case kDestUnreachable:
        switch (code) {
        case 0:
            return IpStatus::DestNetUnreachable;
        case 1:
            return IpStatus::DestHostUnreachable;
        case 2:
            return IpStatus::DestProtUnreachable;
        case 3:
            return IpStatus::DestPortUnreachable;
        case 4:
            return IpStatus::PacketTooBig;
        case 5:
            return IpStatus::BadRoute; // source route failed
        case 6:                        // network unknown
        case 9:                        // network prohibited
        case 11:
            return IpStatus::DestNetUnreachable; // network unreachable for TOS
        default:
            return IpStatus::DestHostUnreachable; // host unknown, prohibited, filtered...
        }
    case kTimeExceeded:
        // Code 1 means fragments were not reassembled in time; other codes count as the TTL
        // running out on the way.
        return code == 1 ? IpStatus::TtlExpiredReassem : IpStatus::TtlExpiredTransit;
    case kParameterProblem:
        return IpStatus::ParamProblem;
    case kSourceQuench:
        return IpStatus::SourceQuench;
    default:
        return 0;
    }
}

// Fields of *out are filled before the match is decided, so they mean something only when this
// returns true.
bool matchRaw(const std::uint8_t* packet, std::size_t size, std::uint32_t dest,
              std::uint16_t identifier, std::uint16_t sequence, Match* out) {
    IpHeader ip;
    if (!readIpHeader(packet, size, &ip) || ip.protocol != 1)
        return false;
    const std::uint8_t* icmp = packet + ip.headerSize;
    const std::size_t icmpSize = ip.totalSize - ip.headerSize;
    // Summing an intact message together with its own checksum field gives 0.
    if (icmpSize < kHeaderSize || checksum(icmp, icmpSize) != 0)
        return false;

    out->from = ip.src;
    out->ttl = ip.ttl;
    out->tos = ip.tos;
    out->flags = ip.flags;
    const std::uint8_t type = icmp[0];
    if (type == kEchoReply) {
        if (icmp[1] != 0 || ip.src != dest || get16(icmp + 4) != identifier ||
            get16(icmp + 6) != sequence)
            return false;
        out->kind = Match::Kind::Reply;
        out->status = 0;
        // Points into packet, so it is valid only as long as that buffer is left unchanged.
        out->data = icmp + kHeaderSize;
        out->dataSize = icmpSize - kHeaderSize;
        return true;
    }

    const std::uint32_t status = statusForError(type, icmp[1]);
    if (status == 0)
        return false;
    // The error quotes our request's IP header and at least its first 8 bytes.
    const std::uint8_t* quoted = icmp + kHeaderSize;
    const std::size_t quotedSize = icmpSize - kHeaderSize;
    IpHeader inner;
    // The outer source is not compared with dest, because any router on the path may send the
    // error; the quoted destination ties it to our request.
    if (!readIpHeader(quoted, quotedSize, &inner) || inner.protocol != 1 || inner.dst != dest)
        return false;
    // With a 20-byte quoted header at least 28 bytes are needed, or the identifier and sequence
    // reads below would run past the end.
    if (quotedSize < inner.headerSize + kHeaderSize)
        return false;
    const std::uint8_t* req = quoted + inner.headerSize;
    if (req[0] != kEchoRequest || get16(req + 4) != identifier || get16(req + 6) != sequence)
        return false;
    out->kind = Match::Kind::Error;
    out->status = status;
    out->data = nullptr;
    out->dataSize = 0;
    return true;
}

// Leaves *out untouched on a mismatch. No IP header comes with the message, so ttl, tos and flags
// stay 0 for the caller to fill in.
bool matchPingReply(const std::uint8_t* message, std::size_t size, std::uint32_t from,
                    std::uint32_t dest, std::uint16_t sequence, Match* out) {
    if (size < kHeaderSize || message[0] != kEchoReply || from != dest ||
        get16(message + 6) != sequence)
        return false;
    *out = Match{};
    out->kind = Match::Kind::Reply;
    out->from = from;
    out->status = 0;
    out->data = message + kHeaderSize;
    out->dataSize = size - kHeaderSize;
    return true;
}

// The size test comes first and guards the reads after it.
bool quotesSequence(const std::uint8_t* quoted, std::size_t size, std::uint16_t sequence) {
    return size >= kHeaderSize && quoted[0] == kEchoRequest && get16(quoted + 6) == sequence;
}

} // namespace IcmpPacket
