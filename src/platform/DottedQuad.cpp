/*
 * Converts between IPv4 text and 32-bit values in one pass, without allocating while parsing. The
 * two functions use different byte orders, so a parsed value must be converted before toText().
 */
#include "platform/DottedQuad.h"

#include <cstring>

namespace DottedQuad {

std::optional<std::uint32_t> parse(QStringView text) {
    std::uint32_t value = 0;
    int dots = 0, digits = 0, group = 0;
    // A group closes at a dot and at the end: it needs a digit and a value below 256.
    auto closeGroup = [&] {
        if (digits == 0 || group > 255)
            return false;
        value = (value << 8) | std::uint32_t(group);
        digits = group = 0;
        return true;
    };
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            // Also keeps group at 999 or less, so it cannot overflow.
            if (++digits > 3)
                return std::nullopt;
            group = group * 10 + (c.unicode() - u'0');
        } else if (c == u'.') {
            if (++dots > 3 || !closeGroup())
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // No dot follows the fourth group, so it is closed here.
    if (dots != 3 || !closeGroup())
        return std::nullopt;
    return value;
}

QString toText(std::uint32_t networkOrder) {
    unsigned char b[4];
    std::memcpy(b, &networkOrder, 4);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

} // namespace DottedQuad
