/*
 * Reads IPv4 address text into a 32-bit number in network byte order. A plain dotted quad is
 * settled first by DottedQuad; other text is split at the dots, each part is read in its own base,
 * and the parts are range-checked and packed. Failure at any step ends in None.
 */
#include "Ipv4Address.h"

#include "platform/DottedQuad.h"

#include <QList>
#include <QtEndian>
#include <optional>
#include <vector>

namespace Ipv4Address {
namespace {

// One part in C notation: 0x.. hex, 0.. octal, else decimal.
std::optional<std::uint64_t> parsePart(QStringView part) {
    if (part.isEmpty())
        return std::nullopt;
    int base = 10;
    if (part.size() > 1 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        base = 16;
        part = part.mid(2);
        if (part.isEmpty())
            return std::uint64_t(0); // "0x" alone is zero, as inet_aton has it
    } else if (part.size() > 1 && part[0] == u'0') {
        base = 8;
        part = part.mid(1);
    }
    std::uint64_t value = 0;
    for (QChar c : part) {
        int d;
        if (c >= u'0' && c <= u'9')
            d = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c.unicode() - u'A' + 10;
        else
            return std::nullopt;
        // Rejects digits too large for the base, such as 8 in "08" or a letter in a decimal part.
        if (d >= base)
            return std::nullopt;
        value = value * base + std::uint64_t(d);
        // Checking after each digit keeps value within 32 bits, so the next multiplication cannot
        // overflow 64 bits however long the text is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return value;
}

} // namespace

std::uint32_t parse(const QString& text) {
    if (const auto host = DottedQuad::parse(text))
        return qToBigEndian(*host);

    const auto parts = QStringView(text).split(u'.');
    if (parts.size() > 4)
        return None;
    std::vector<std::uint64_t> v;
    for (QStringView p : parts) {
        auto n = parsePart(p);
        if (!n)
            return None;
        v.push_back(*n);
    }
    // a, a.b (b: 24 bits), a.b.c (c: 16 bits), a.b.c.d
    const std::size_t n = v.size();
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (v[i] > 255)
            return None;
    // The last part fills the bytes the others leave: with two parts the limit is 0xFFFFFF, with
    // four it is 0xFF.
    const std::uint64_t lastLimit = n == 1 ? 0xFFFFFFFFull : (0xFFFFFFFFull >> (8 * (n - 1)));
    if (v[n - 1] > lastLimit)
        return None;
    std::uint64_t value = v[n - 1];
    // For "127.1", 127 << 24 joined with 1 gives 0x7F000001.
    for (std::size_t i = 0; i + 1 < n; ++i)
        value |= v[i] << (24 - 8 * i);
    return qToBigEndian(std::uint32_t(value));
}

} // namespace Ipv4Address
