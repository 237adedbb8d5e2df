#include "Ipv4Address.h"

#include <QList>
#include <QtEndian>
#include <optional>
#include <vector>

namespace Ipv4Address {
namespace {

// Four groups of one to three decimal digits: the form the address field accepts.
bool isDecimalQuad(const QString& text, std::uint32_t* host) {
    std::uint32_t value = 0;
    int groups = 0, digits = 0, group = 0;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            if (++digits > 3)
                return false;
            group = group * 10 + (c.unicode() - u'0');
        } else if (c == u'.') {
            if (digits == 0 || group > 255 || ++groups > 3)
                return false;
            value = (value << 8) | std::uint32_t(group);
            digits = group = 0;
        } else {
            return false;
        }
    }
    if (groups != 3 || digits == 0 || group > 255)
        return false;
    *host = (value << 8) | std::uint32_t(group);
    return true;
}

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
        if (d >= base)
            return std::nullopt;
        value = value * base + std::uint64_t(d);
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return value;
}

} // namespace

std::uint32_t parse(const QString& text) {
    std::uint32_t host = 0;
    if (isDecimalQuad(text, &host))
        return qToBigEndian(host);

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
    const std::uint64_t lastLimit = n == 1 ? 0xFFFFFFFFull : (0xFFFFFFFFull >> (8 * (n - 1)));
    if (v[n - 1] > lastLimit)
        return None;
    std::uint64_t value = v[n - 1];
    for (std::size_t i = 0; i + 1 < n; ++i)
        value |= v[i] << (24 - 8 * i);
    return qToBigEndian(std::uint32_t(value));
}

QString toText(std::uint32_t networkOrder) {
    const std::uint32_t h = qFromBigEndian(networkOrder);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(h >> 24)
        .arg((h >> 16) & 0xFF)
        .arg((h >> 8) & 0xFF)
        .arg(h & 0xFF);
}

} // namespace Ipv4Address
