#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Building echo requests and reading what comes back, on plain bytes. Nothing here trusts a
// length field it has not checked against the bytes actually received.
namespace IcmpPacket {

constexpr std::size_t kHeaderSize = 8;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestUnreachable = 3;
constexpr std::uint8_t kSourceQuench = 4;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kParameterProblem = 12;

std::uint16_t checksum(const std::uint8_t* data, std::size_t size);

// An echo request's header of this type (identifier and sequence in network order, checksum
// zero) followed by the data, into *out, whose storage is reused. The same shape for ICMPv6.
void echoHeader(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence,
                const void* data, std::size_t size, std::vector<std::uint8_t>* out);

// An echo request: header (identifier and sequence in network order, checksum filled in)
// followed by the data.
std::vector<std::uint8_t> echoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                      const void* data, std::size_t size);
// The same into *out, whose storage is reused.
void echoRequest(std::uint16_t identifier, std::uint16_t sequence, const void* data,
                 std::size_t size, std::vector<std::uint8_t>* out);

// The IP status an ICMP error of this type and code stands for; 0 for types that are no error
// about a request.
std::uint32_t statusForError(std::uint8_t type, std::uint8_t code);

struct Match {
    enum class Kind { Reply, Error };
    Kind kind = Kind::Reply;
    std::uint32_t from = 0; // network order
    std::uint32_t status = 0;
    std::uint8_t ttl = 0, tos = 0, flags = 0;
    const std::uint8_t* data = nullptr; // echoed data (replies only)
    std::size_t dataSize = 0;
};

// A whole IP datagram from a raw socket: true when it is the echo reply to our request
// (identifier and sequence, sent by dest) or an ICMP error quoting it; everything else is
// false.
bool matchRaw(const std::uint8_t* packet, std::size_t size, std::uint32_t dest,
              std::uint16_t identifier, std::uint16_t sequence, Match* out);

// An ICMP message from a ping socket (the kernel has checked the identifier and checksum),
// sent by `from`: true when it is an echo reply from dest with our sequence.
bool matchPingReply(const std::uint8_t* message, std::size_t size, std::uint32_t from,
                    std::uint32_t dest, std::uint16_t sequence, Match* out);

// The quoted request of a ping socket's error-queue entry: true when it carries our sequence.
bool quotesSequence(const std::uint8_t* quoted, std::size_t size, std::uint16_t sequence);

} // namespace IcmpPacket
