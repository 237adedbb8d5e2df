/*
 * Checks addresses and cuts separated lines into 1-based fields, either by scanning the line on
 * each call or from separator positions collected once.
 */
#include "settings/MyUtils.h"

#include "platform/DottedQuad.h"

namespace MyUtils {

bool IsValidIPv4(const QString& Text) {
    return DottedQuad::parse(Text).has_value();
}

QString GetField(QStringView S, int Index, int Count, QChar Sep) {
    // 64-bit so that Index + Count cannot overflow.
    const qint64 first = Index;
    const qint64 last = qint64(Index) + Count - 1;
    qint64 current = 1;
    qsizetype from = -1;
    qsizetype len = 0;
    for (qsizetype i = 0; i < S.size(); ++i) {
        if (first <= current && current <= last) {
            if (from < 0)
                from = i;
            ++len;
        }
        if (S[i] == Sep)
            ++current;
        if (current > last)
            break;
    }
    // The span includes the closing separator, which chop removes. In "a;b;c" field 2 is cut as
    // "b;" and gives "b", while field 3 is cut as "c" and gives an empty text.
    QString result = from >= 0 ? S.mid(from, len).toString() : QString();
    result.chop(1);
    return result;
}

// Only a view is kept, so the line's text must outlive this object.
SeparatedLine::SeparatedLine(QStringView line, QChar sep) : line_(line) {
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line[i] == sep)
            seps_.append(i);
}

QString SeparatedLine::field(qint64 index) const {
    // n separators make n + 1 fields; any other index gives an empty text.
    if (index < 1 || index - 1 > seps_.size())
        return {};
    const qsizetype start = index == 1 ? 0 : seps_[index - 2] + 1;
    // Up to its separator; a last field lacking one loses its final character.
    const qsizetype end = index <= seps_.size() ? seps_[index - 1] : line_.size() - 1;
    if (end <= start)
        return {};
    return line_.mid(start, end - start).toString();
}

} // namespace MyUtils
