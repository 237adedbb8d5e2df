#pragma once

#include <QString>
#include <cstdint>

// Address text reading standing in for Winsock's inet_addr (DottedQuad writes the text).
namespace Ipv4Address {

constexpr std::uint32_t None = 0xFFFFFFFFu; // INADDR_NONE: no address

// Network byte order, or None. A dotted quad of four decimal groups (leading zeros allowed) is
// read in decimal, so "010.0.0.1" is ten; other forms follow inet_aton ("127.1", "0x7f.1").
// The whole text must be used: a trailing space or letter gives None.
std::uint32_t parse(const QString& text);

} // namespace Ipv4Address
