/*
 * Reads the numeric code off the front of an SMTP reply line and tests whether a code is in range.
 */
#include "smtp/ReplyCode.h"

namespace {
constexpr int kSaturation = 1000000;
}

int ParseReplyCode(QStringView line, bool& Continuation) {
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && (line[i] == u' ' || line[i] == u'\t' || line[i] == u'\r' || line[i] == u'\n'))
        ++i;
    bool negative = false;
    if (i < n && (line[i] == u'+' || line[i] == u'-')) {
        negative = line[i] == u'-';
        ++i;
    }
    int value = 0;
    while (i < n && line[i] >= u'0' && line[i] <= u'9') {
        // Checking before the step keeps value below 10,000,000, so it cannot overflow; further
        // digits are still consumed so that Continuation looks at the character after them.
        if (value < kSaturation)
            value = value * 10 + (line[i].unicode() - u'0');
        ++i;
    }
    if (value > kSaturation)
        value = kSaturation;
    Continuation = i < n && line[i] == u'-';
    return negative ? -value : value;
}

bool IsReplyCode(int code) {
    return code >= 100 && code <= 599;
}
