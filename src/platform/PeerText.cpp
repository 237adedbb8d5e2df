/*
 * Turns text into one bounded line by escaping control characters and cutting what exceeds the
 * limit.
 */
#include "platform/PeerText.h"

namespace PeerText {

namespace {

bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

QString hex(char16_t c, int width) {
    return QString::number(unsigned(c), 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString oneLine(const QString& text, qsizetype maxChars) {
    QString out;
    out.reserve(qMin(text.size(), maxChars) + 3);
    for (const QChar ch : text) {
        // The limit is tested before each character, so an escape is never split and may overshoot
        // it: with a limit of 4, "ab", a line feed and "cd" give "ab\x0A...".
        if (out.size() >= maxChars) {
            out += QStringLiteral("...");
            break;
        }
        const char16_t c = ch.unicode();
        if (!isControl(c))
            out += ch;
        else if (c < 0x100)
            out += QStringLiteral("\\x") + hex(c, 2);
        else
            out += QStringLiteral("\\u") + hex(c, 4);
    }
    return out;
}

QString oneLine(const QByteArray& latin1, qsizetype maxChars) {
    // One character past the limit is kept so that the cut is still noticed and marked.
    return oneLine(QString::fromLatin1(latin1.left(maxChars + 1)), maxChars);
}

} // namespace PeerText
