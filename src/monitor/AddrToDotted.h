#pragma once

#include <QString>
#include <cstdint>

// Dotted text of an IPv4 address held in network byte order: the least significant byte is the
// first octet.
QString AddrToDotted(std::uint32_t Addr);
