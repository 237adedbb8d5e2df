#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// The figures of one range, with the definitions of iputils ping: loss counts echoes sent
// without a reply from the target; round trips are over the replies; mdev is
// sqrt(mean(rtt^2) - mean(rtt)^2).
struct LinkStatistics {
    qint64 Sent = 0;
    qint64 Received = 0;
    double LossPercent = 0; // (sent - received) * 100 / sent; 0 when nothing was sent
    double MinMs = 0, AvgMs = 0, MaxMs = 0, MdevMs = 0; // meaningful when Received > 0
    int Outages = 0;                                    // down periods overlapping the range
    qint64 DownMs = 0;                                  // their time inside the range
    qint64 LongestDownMs = 0;                           // the longest of them, inside the range
    qint64 MonitoredMs = 0;                             // session time inside the range
    std::optional<double> AvailabilityPercent;          // (monitored - down) * 100 / monitored
    // Up but unusable: degraded time inside the range, apart from down time (availability
    // counts it as available), and its share of the monitored time.
    qint64 DegradedMs = 0;
    std::optional<double> DegradedPercent; // degraded * 100 / monitored

    // [fromMs, toMs) of one target: its echoes (whole minutes from the minute summaries, the
    // edges from raw echoes), its outages, and the sessions that watched it.
    static LinkStatistics compute(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                  qint64 toMs, qint64 nowMs, std::optional<qint64> runningSince,
                                  QString* error = nullptr);
    // The same over every target's echoes and outages together (one host watched at a time).
    static LinkStatistics compute(const QSqlDatabase& db, qint64 fromMs, qint64 toMs, qint64 nowMs,
                                  std::optional<qint64> runningSince, QString* error = nullptr);

private:
    static LinkStatistics compute(const QSqlDatabase& db, const QString* target, qint64 fromMs,
                                  qint64 toMs, qint64 nowMs, std::optional<qint64> runningSince,
                                  QString* error);
};
