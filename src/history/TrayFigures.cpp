/*
 * Formats the tray's figures as separate texts and leaves out a figure that has no value.
 */
#include "history/TrayFigures.h"

#include "history/HistoryTexts.h"

QString TrayFigures::percent(double value) {
    // A whole value prints without decimals: 25 gives "25", while 33.333 gives "33.3".
    return QString::number(value, 'f', value == double(qint64(value)) ? 0 : 1);
}

QStringList TrayFigures::parts(const std::optional<EchoRecord>& lastEcho,
                               std::optional<double> hourLossPercent) {
    QStringList out;
    // The round trip is cut to whole milliseconds, not rounded: 1999 us shows as 1.
    if (lastEcho)
        out << (lastEcho->Success() ? QString::fromLatin1(HistoryTexts::kTrayRoundTrip)
                                          .arg(qulonglong(lastEcho->RoundTripUs / 1000))
                                    : QString::fromLatin1(HistoryTexts::kTrayLost));
    if (hourLossPercent)
        out << QString::fromLatin1(HistoryTexts::kTrayHourLoss).arg(percent(*hourLossPercent));
    return out;
}
