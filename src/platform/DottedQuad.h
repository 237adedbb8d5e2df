#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

// Dotted IPv4 text: the one reader of the dotted-quad form and the one writer.
namespace DottedQuad {

// Four groups of one to three decimal digits, each at most 255, and nothing else: no sign, no
// space, no other base; leading zeros are decimal ("010" is ten). The address in host order.
std::optional<std::uint32_t> parse(QStringView text);

// "a.b.c.d" of an address in network byte order: its first byte in memory is the first group.
QString toText(std::uint32_t networkOrder);

} // namespace DottedQuad
