/*
 * Turns the listen address and retry interval from the configuration into a MetricsSettings value.
 * A bad entry never stops the read: its field keeps its default or stays empty, and a line goes to
 * problems if the caller passed a list.
 */
#include "metrics/MetricsSettings.h"

#include "metrics/MetricsTexts.h"
#include "platform/PeerText.h"
#include "settings/ConfFile.h"
#include "settings/SettingsTexts.h"

MetricsSettings MetricsSettings::read(const ConfFile& conf, QStringList* problems) {
    MetricsSettings s;
    const QString key = QString::fromLatin1(MetricsTexts::kListenKey);
    const QString text = conf.value(key).trimmed();
    const QString retryKey = QString::fromLatin1(MetricsTexts::kRetryKey);
    // Judged before the listen address, because an empty address returns early and a bad interval
    // would then go unreported. 0, 3601 and "10s" are refused and leave 30 in place.
    if (const QString retry = conf.value(retryKey).trimmed(); !retry.isEmpty()) {
        bool ok = false;
        const int seconds = retry.toInt(&ok);
        if (ok && seconds >= 1 && seconds <= kMaxRetrySeconds)
            s.RetrySeconds = seconds;
        else if (problems)
            problems->append(
                QString::fromLatin1(SettingsTexts::kConfBadValue)
                    .arg(retryKey, PeerText::oneLine(retry, 64),
                         QStringLiteral("seconds from 1 to %1").arg(kMaxRetrySeconds)));
    }
    if (text.isEmpty())
        return s;
    QString why;
    s.Listen = ListenAddress::parse(text, &why);
    // When the parser gives no reason of its own, the general bad-value wording is used.
    if (!s.Listen && problems)
        problems->append(
            why.isEmpty() ? QString::fromLatin1(SettingsTexts::kConfBadValue)
                                .arg(key, PeerText::oneLine(text, 64),
                                     QStringLiteral("an address and port such as 127.0.0.1:9860"))
                          : QStringLiteral("Netvigil.conf: %1: %2").arg(key, why));
    return s;
}
