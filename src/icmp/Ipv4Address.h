#pragma once

#include <QString>
#include <cstdint>

// Address text conversions standing in for Winsock's inet_addr and inet_ntoa.
namespace Ipv4Address {

constexpr std::uint32_t None = 0xFFFFFFFFu; // INADDR_NONE: no address

// Network byte order, or None. A dotted quad of four decimal groups (leading zeros allowed) is
// read in decimal, so "010.0.0.1" is ten; other forms follow inet_aton ("127.1", "0x7f.1").
// The whole text must be used: a trailing space or letter gives None.
std::uint32_t parse(const QString& text);

// Dotted decimal text of an address in network byte order.
QString toText(std::uint32_t networkOrder);

} // namespace Ipv4Address
