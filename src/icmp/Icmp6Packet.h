#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// ICMPv6 echo requests and what comes back, on plain bytes. A socket of either kind hands us
// the ICMPv6 message without the IPv6 header, and the kernel has checked its checksum; nothing
// here trusts a length it has not checked against the bytes received.
namespace Icmp6Packet {

using Address = std::array<std::uint8_t, 16>;

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kIpv6HeaderSize = 40;
constexpr std::uint8_t kDestUnreachable = 1;
constexpr std::uint8_t kPacketTooBig = 2;
constexpr std::uint8_t kTimeExceeded = 3;
constexpr std::uint8_t kParameterProblem = 4;
constexpr std::uint8_t kEchoRequest = 128;
constexpr std::uint8_t kEchoReply = 129;
constexpr std::uint8_t kNextHeaderIcmp6 = 58;

// An echo request into *out (storage reused). The checksum stays 0: the kernel fills it in,
// since it covers the addresses it chooses.
void echoRequest(std::uint16_t identifier, std::uint16_t sequence, const void* data,
                 std::size_t size, std::vector<std::uint8_t>* out);

// The IP status an ICMPv6 error of this type and code stands for, in the codes the IPv4 path
// uses; 0 for types that are no error about a request.
std::uint32_t statusForError(std::uint8_t type, std::uint8_t code);

struct Match {
    bool error = false;
    std::uint32_t status = 0;
    std::size_t dataSize = 0; // echoed data (replies only)
};

// A message from a raw socket sent by `from`: true when it is the echo reply to our request
// (identifier and sequence, sent by dest) or an ICMPv6 error quoting that request.
bool matchRaw(const std::uint8_t* message, std::size_t size, const Address& from,
              const Address& dest, std::uint16_t identifier, std::uint16_t sequence, Match* out);

// A message from a ping socket (the kernel has checked the identifier) sent by `from`: true when
// it is an echo reply from dest with our sequence.
bool matchPingReply(const std::uint8_t* message, std::size_t size, const Address& from,
                    const Address& dest, std::uint16_t sequence, Match* out);

// The quoted request of a ping socket's error-queue entry: true when it carries our sequence.
bool quotesSequence(const std::uint8_t* quoted, std::size_t size, std::uint16_t sequence);

} // namespace Icmp6Packet
