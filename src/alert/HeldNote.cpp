/*
 * Puts a time span, written as hours, minutes and seconds, into one of two note texts.
 */
#include "alert/HeldNote.h"

#include "alert/AlertTexts.h"

namespace {

QString clock(qint64 seconds) {
    // Negative spans count as zero. Hours do not wrap at a day: 90061 seconds reads 25:01:01.
    const qint64 s = qMax<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString heldNote(qint64 seconds) {
    return QString::fromUtf8(AlertTexts::kHeldNote).arg(clock(seconds));
}

QString heldTooLongNote(qint64 seconds) {
    return QString::fromUtf8(AlertTexts::kHeldTooLongNote).arg(clock(seconds));
}
