/*
 * Turns a reply's time and round trip into display text, with the one-line form built from the
 * same round-trip formatter.
 */
#include "metrics/LastReplyText.h"

#include "metrics/StatusTexts.h"

#include <QDateTime>

QString LastReplyText::roundTrip(double ms) {
    // The precision is chosen before rounding, so 9.9996 reads "10.000 ms" while 10 reads "10.0
    // ms".
    return QString::number(ms, 'f', ms < 10 ? 3 : 1) + QStringLiteral(" ms");
}

QString LastReplyText::time(qint64 atMs, qint64 nowMs, Qt::TimeSpec zone) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(atMs, zone);
    const bool today = at.date() == QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
    return at.toString(today ? QStringLiteral("HH:mm:ss t")
                             : QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
}

QString LastReplyText::of(const QString& when, double roundTripMs) {
    return QLatin1String(StatusTexts::kLastReply) + when + QStringLiteral(", ") +
           roundTrip(roundTripMs);
}
