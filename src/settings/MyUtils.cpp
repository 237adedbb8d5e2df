#include "settings/MyUtils.h"

namespace MyUtils {

bool IsValidIPv4(const QString& Text) {
    if (Text.isEmpty())
        return false;
    int dots = 0;
    int digits = 0;
    int value = 0;
    // A group closes at a dot and at the end: it needs a digit and a value below 256.
    auto closeGroup = [&] { return digits > 0 && value <= 255; };
    for (const QChar c : Text) {
        if (c >= u'0' && c <= u'9') {
            if (++digits > 3)
                return false;
            value = value * 10 + (c.unicode() - u'0');
        } else if (c == u'.') {
            if (++dots > 3 || !closeGroup())
                return false;
            digits = 0;
            value = 0;
        } else {
            return false;
        }
    }
    return dots == 3 && closeGroup();
}

} // namespace MyUtils
