#include "icmp/PathProbe.h"

#include <string_view>

namespace {

constexpr std::string_view kFiller = "Netvigil path trace probe.";

} // namespace

std::vector<std::uint8_t> PathProbe::payload(std::uint16_t sequence) {
    std::vector<std::uint8_t> data(kSize, 0);
    // In one's complement sums, x + ~x is the same for every x: the checksum does not move.
    const std::uint16_t balance = std::uint16_t(~sequence);
    data[0] = std::uint8_t(balance >> 8);
    data[1] = std::uint8_t(balance & 0xFF);
    for (std::size_t i = 0; i < kFiller.size() && i + 2 < kSize; ++i)
        data[i + 2] = std::uint8_t(kFiller[i]);
    return data;
}
