#pragma once

#include <cstdint>
#include <vector>

// The data of a trace's probes. Its first word makes up for the sequence number, so that every
// probe of a trace carries the same ICMP checksum: with the identifier fixed too, the first
// bytes a load-balancing router hashes stay the same and the whole trace keeps one path.
namespace PathProbe {

constexpr std::size_t kSize = 32;

// The data for the probe with this sequence number.
std::vector<std::uint8_t> payload(std::uint16_t sequence);

} // namespace PathProbe
