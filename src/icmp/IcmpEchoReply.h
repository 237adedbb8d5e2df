#pragma once

#include <cstdint>

// The 28-byte echo reply record of the 32-bit Windows ICMP service, kept byte for byte so that
// callers read it as they always did. The two pointer fields cannot hold a 64-bit pointer and
// are always 0 here; nothing may follow them anyway.
#pragma pack(push, 1)
struct IpOptionInformation {
    std::uint8_t Ttl = 0;
    std::uint8_t Tos = 0;
    std::uint8_t Flags = 0;
    std::uint8_t OptionsSize = 0;
    std::uint32_t OptionsData = 0;
};

struct IcmpEchoReply {
    std::uint32_t Address = 0;       // replying node, network byte order
    std::uint32_t Status = 0;        // IP status code
    std::uint32_t RoundTripTime = 0; // milliseconds
    std::uint16_t DataSize = 0;
    std::uint16_t Reserved = 0;
    std::uint32_t Data = 0;
    IpOptionInformation Options;
};
#pragma pack(pop)

static_assert(sizeof(IpOptionInformation) == 8);
static_assert(sizeof(IcmpEchoReply) == 28);

// The IP header flag that asks for no fragmentation, as the option record encodes it.
constexpr std::uint8_t kIpFlagDontFragment = 0x02;
