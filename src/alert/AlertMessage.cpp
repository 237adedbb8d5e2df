#include "alert/AlertMessage.h"

#include "alert/AlertTexts.h"

QString AlertMessage::shownTime(const QDateTime& at) {
    if (!at.isValid())
        return {};
    // The moment's own offset (a local time's is the zone's at that moment, summer or not).
    const int offset = at.offsetFromUtc();
    const QString clock = at.toString(QLatin1String(AlertTexts::kSinceFormat));
    if (offset == 0)
        return clock + QLatin1String(AlertTexts::kUtcSuffix);
    const int minutes = qAbs(offset) / 60;
    return clock + QString::fromLatin1(AlertTexts::kOffsetSuffix)
                       .arg(QLatin1Char(offset < 0 ? '-' : '+'))
                       .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                       .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
