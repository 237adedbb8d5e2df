/*
 * Builds one range's figures in two passes over the history database. The first cuts the range at
 * minute boundaries and adds up raw echoes and minute summaries in one shared Sums, from which
 * loss and round-trip figures are derived at the end. The second loads the link periods, clips
 * them to the range and adds up outage, degraded and session time. The two public compute
 * overloads differ in whether a target is passed on; a null target pointer means all of them
 * together.
 */
#include "history/LinkStatistics.h"

#include "history/HistoryDatabase.h"
#include "history/LinkPeriods.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

namespace {

// Running totals in microseconds. Both queries must select their columns in the order add() reads:
// sent, received, min, max, sum, sum of squares.
struct Sums {
    qint64 Sent = 0, Received = 0, Sum = 0;
    double Sum2 = 0; // squares of microseconds outgrow 64 bits over long spans
    std::optional<qint64> Min, Max;

    void add(const QSqlQuery& q) {
        Sent += q.value(0).toLongLong();
        Received += q.value(1).toLongLong();
        // A part without replies yields a null minimum. Reading it as a number would give 0 and
        // pull the range's minimum down to 0, so nulls are skipped here and for the maximum.
        if (!q.value(2).isNull())
            Min = Min ? std::min(*Min, q.value(2).toLongLong()) : q.value(2).toLongLong();
        if (!q.value(3).isNull())
            Max = Max ? std::max(*Max, q.value(3).toLongLong()) : q.value(3).toLongLong();
        Sum += q.value(4).toLongLong();
        Sum2 += q.value(5).toDouble();
    }
};

// The target clause of a query over `table`: every target, or the one bound last.
QString targetClause(const QString* target) {
    // An unknown address makes the subquery null, which matches no row: the figures are then zero,
    // not an error.
    return target ? QStringLiteral(" AND target = (SELECT id FROM targets WHERE address = ?)")
                  : QString();
}

// Binds by position, so the two bounds must come first in the SQL and the target placeholder last.
bool addQuery(const QSqlDatabase& db, const QString& sql, qint64 a, qint64 b, const QString* target,
              Sums& sums, QString* error) {
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(a);
    q.addBindValue(b);
    if (target)
        q.addBindValue(*target);
    // An aggregate without GROUP BY returns one row even when nothing matches, so a missing row
    // counts as a failure too.
    if (!q.exec() || !q.next()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    sums.add(q);
    return true;
}

bool addRaw(const QSqlDatabase& db, qint64 fromMs, qint64 toMs, const QString* target, Sums& sums,
            QString* error) {
    // An edge is empty when the range starts or ends on a whole minute; that is a success with
    // nothing to add.
    if (toMs <= fromMs)
        return true;
    return addQuery(db,
                    QStringLiteral("SELECT count(*), sum(%1), min(rtt), max(rtt),"
                                   " sum(rtt), total(rtt * rtt) FROM echoes"
                                   " WHERE key >= ? AND key < ?%2")
                        .arg(QLatin1String(EchoRecord::kSuccessSql), targetClause(target)),
                    EchoKey::fromMs(fromMs), EchoKey::fromMs(toMs), target, sums, error);
}

bool addMinutes(const QSqlDatabase& db, qint64 firstMinute, qint64 endMinute, const QString* target,
                Sums& sums, QString* error) {
    // Every target: each one's minutes through the primary key.
    return addQuery(db,
                    QStringLiteral("SELECT sum(sent), sum(received), min(rtt_min),"
                                   " max(rtt_max), sum(rtt_sum), total(rtt_sum2)"
                                   " FROM summaries WHERE minute >= ? AND minute < ?%1")
                        .arg(target ? targetClause(target)
                                    : QStringLiteral(" AND target IN (SELECT id FROM targets)")),
                    firstMinute, endMinute, target, sums, error);
}

// C++ division truncates toward zero; this rounds down. For -90000 / 60000 the quotient is -1 with
// a remainder, and the signs differ, so the result is -2.
qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

LinkStatistics LinkStatistics::compute(const QSqlDatabase& db, qint64 fromMs, qint64 toMs,
                                       qint64 nowMs, std::optional<qint64> runningSince,
                                       QString* error) {
    return compute(db, nullptr, fromMs, toMs, nowMs, runningSince, error);
}

LinkStatistics LinkStatistics::compute(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                       qint64 toMs, qint64 nowMs,
                                       std::optional<qint64> runningSince, QString* error) {
    return compute(db, &target, fromMs, toMs, nowMs, runningSince, error);
}

LinkStatistics LinkStatistics::compute(const QSqlDatabase& db, const QString* target, qint64 fromMs,
                                       qint64 toMs, qint64 nowMs,
                                       std::optional<qint64> runningSince, QString* error) {
    constexpr qint64 M = HistoryDatabase::kMinuteMs;
    LinkStatistics s;
    Sums sums;
    // Negating twice turns the floor into a ceiling: 90000 gives -floorDiv(-90000, 60000) = 2, the
    // minute starting at 120000.
    const qint64 firstMinute = -floorDiv(-fromMs, M); // the first whole minute inside
    const qint64 endMinute = floorDiv(toMs, M);
    // From 90000 to 200000, minute 2 comes from the summaries, 90000-120000 and 180000-200000 from
    // echoes. From 90000 to 130000 both bounds are 2, so no whole minute fits and raw echoes cover
    // it all. The parts must not overlap, or echoes would count twice.
    if (firstMinute < endMinute) {
        if (!addRaw(db, fromMs, firstMinute * M, target, sums, error) ||
            !addMinutes(db, firstMinute, endMinute, target, sums, error) ||
            !addRaw(db, endMinute * M, toMs, target, sums, error))
            return s;
    } else if (!addRaw(db, fromMs, toMs, target, sums, error)) {
        return s;
    }

    s.Sent = sums.Sent;
    s.Received = sums.Received;
    if (s.Sent > 0)
        s.LossPercent = double(s.Sent - s.Received) * 100.0 / double(s.Sent);
    if (s.Received > 0) {
        // Stored in microseconds.
        const double n = double(s.Received);
        const double avgUs = double(sums.Sum) / n;
        // Replies of 1000 and 3000 us: the mean of squares is 5000000, less 2000 squared leaves
        // 1000000, so mdev is 1 ms. With equal round trips rounding can push this slightly below
        // zero, hence the check before the root.
        const double variance = sums.Sum2 / n - avgUs * avgUs;
        s.MinMs = double(sums.Min.value_or(0)) / 1000.0;
        s.MaxMs = double(sums.Max.value_or(0)) / 1000.0;
        s.AvgMs = avgUs / 1000.0;
        s.MdevMs = variance > 0 ? std::sqrt(variance) / 1000.0 : 0.0;
    }

    const LinkPeriods periods = target ? LinkPeriods::load(db, *target, nowMs, runningSince, error)
                                       : LinkPeriods::load(db, nowMs, runningSince, error);
    // An outage that crosses the range's edge still counts as one, but adds just its clipped part
    // to the down time and to the longest.
    for (const auto& d : LinkPeriods::clip(periods.Downs, fromMs, toMs)) {
        ++s.Outages;
        s.DownMs += d.length();
        s.LongestDownMs = std::max(s.LongestDownMs, d.length());
    }
    for (const auto& d : LinkPeriods::clip(periods.Degradeds, fromMs, toMs))
        s.DegradedMs += d.length();
    for (const auto& p : LinkPeriods::clip(periods.Sessions, fromMs, toMs))
        s.MonitoredMs += p.length();
    // Without monitored time the percentages stay unset, which keeps "not watched" apart from 0 %.
    // The max and min below hold them within 0 to 100 even if down or degraded time exceeds
    // session time.
    if (s.MonitoredMs > 0) {
        s.AvailabilityPercent =
            double(std::max<qint64>(0, s.MonitoredMs - s.DownMs)) * 100.0 / double(s.MonitoredMs);
        s.DegradedPercent =
            double(std::min(s.DegradedMs, s.MonitoredMs)) * 100.0 / double(s.MonitoredMs);
    }
    return s;
}
