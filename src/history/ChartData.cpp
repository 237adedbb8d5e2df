/*
 * Turns a time range into chart points with one grouped SQL query, so SQLite does the reduction to
 * columns and the loop only converts each row into at most two round-trip points and one loss
 * point. The down periods don't come from the database: they are clipped from the caller's
 * periods, and only after the query has succeeded.
 */
#include "history/ChartData.h"

#include "history/HistoryDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

ChartData ChartData::load(const QSqlDatabase& db, qint64 fromMs, qint64 toMs, int columns,
                          const LinkPeriods& periods, QString* error) {
    ChartData d;
    // Also keeps the divisions by columns and span below from dividing by zero.
    if (toMs <= fromMs || columns < 1)
        return d;
    const qint64 span = toMs - fromMs;
    // Whole ms per column: 24 h over 1000 columns gives 86400, so minutes; 12 h gives 43200, so
    // raw echoes.
    d.FromMinutes = span / columns >= HistoryDatabase::kMinuteMs;

    // Each row is one column: its index, then min, max, sent, received.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (d.FromMinutes) {
        q.prepare(QStringLiteral(
            "SELECT (minute * 60000 - :from) * :cols / :span AS c, min(rtt_min), max(rtt_max),"
            " sum(sent), sum(received) FROM minutes"
            " WHERE minute >= :first AND minute < :end GROUP BY c ORDER BY c"));
        q.bindValue(QStringLiteral(":first"),
                    (fromMs + HistoryDatabase::kMinuteMs - 1) / HistoryDatabase::kMinuteMs);
        q.bindValue(QStringLiteral(":end"), toMs / HistoryDatabase::kMinuteMs);
    } else {
        // Integer division numbers the columns from 0: with a span of 1000 ms and 10 columns, an
        // echo 999 ms in gets 9990 / 1000 = 9, the last one.
        q.prepare(QStringLiteral("SELECT (key / %1 - :from) * :cols / :span AS c, min(rtt),"
                                 " max(rtt), count(*), sum(%2) FROM echoes"
                                 " WHERE key >= :first AND key < :end GROUP BY c ORDER BY c")
                      .arg(EchoKey::kScale)
                      .arg(QLatin1String(EchoRecord::kSuccessSql)));
        q.bindValue(QStringLiteral(":first"), EchoKey::fromMs(fromMs));
        q.bindValue(QStringLiteral(":end"), EchoKey::fromMs(toMs));
    }
    q.bindValue(QStringLiteral(":from"), fromMs);
    q.bindValue(QStringLiteral(":cols"), columns);
    q.bindValue(QStringLiteral(":span"), span);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return d;
    }
    while (q.next()) {
        const qint64 c = q.value(0).toLongLong();
        const double left = double(fromMs) + double(span) * double(c) / columns;
        const double width = double(span) / columns;
        // SQL's min skips NULL, so it is NULL only when no echo of the column has a round trip;
        // such a column can still add a loss point.
        if (!q.value(1).isNull()) {
            // Stored in microseconds, drawn in milliseconds.
            d.RoundTrips.append({left, q.value(1).toDouble() / 1000.0});
            // Equal extremes, as with a single reply, need just one point.
            if (q.value(2).toLongLong() != q.value(1).toLongLong())
                d.RoundTrips.append({left + width / 2, q.value(2).toDouble() / 1000.0});
        }
        const qint64 lost = q.value(3).toLongLong() - q.value(4).toLongLong();
        if (lost > 0)
            d.Lost.append({left + width / 2, double(lost)});
    }
    d.Downs = LinkPeriods::clip(periods.Downs, fromMs, toMs);
    return d;
}
