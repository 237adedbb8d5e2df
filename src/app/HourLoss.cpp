/*
 * Counts each host's echoes in a ring of 60 one-minute slots, which lossPercent sums. No timer
 * clears old slots: record overwrites them and lossPercent skips them by index.
 */
#include "app/HourLoss.h"

#include <QSet>

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
}

void HourLoss::record(const QString& host, qint64 atMs, bool answered) {
    const qint64 minute = atMs / kMinuteMs;
    Minute& m = Hosts[host][std::size_t(minute % kMinutes)];
    // Minutes 5 and 65 share slot 5; the later one starts it afresh.
    if (m.index != minute)
        m = Minute{minute, 0, 0};
    ++m.sent;
    m.lost += answered ? 0 : 1;
}

std::optional<double> HourLoss::lossPercent(const QString& host, qint64 nowMs) const {
    const auto it = Hosts.constFind(host);
    if (it == Hosts.constEnd())
        return std::nullopt;
    const qint64 now = nowMs / kMinuteMs;
    qint64 sent = 0;
    qint64 lost = 0;
    // At minute 100, minutes 41 to 100 count.
    for (const Minute& m : *it)
        if (m.index > now - kMinutes && m.index <= now) {
            sent += m.sent;
            lost += m.lost;
        }
    if (sent == 0)
        return std::nullopt;
    return 100.0 * double(lost) / double(sent);
}

void HourLoss::keepOnly(const QStringList& hosts) {
    const QSet<QString> keep(hosts.begin(), hosts.end());
    for (auto it = Hosts.begin(); it != Hosts.end();)
        it = keep.contains(it.key()) ? std::next(it) : Hosts.erase(it);
}
