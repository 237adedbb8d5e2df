/*
 * Answers history queries by running one prepared SELECT per call on the connection the caller
 * passes in and copying the rows into plain records. Nothing is kept between calls. Raw echoes are
 * found by a key derived from their time, while summaries are found by minute number, so
 * millisecond bounds are converted before they are bound. When a query fails to run, the functions
 * that take an error pointer put SQLite's text there and return an empty result; on success they
 * leave it untouched, so the caller should pass in an empty string.
 */
#include "history/HistoryLookup.h"

#include "history/HistoryDatabase.h"
#include "history/MinuteSummary.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QVector<EventRecord> HistoryLookup::recentEvents(const QSqlDatabase& db, int limit,
                                                 QString* error) {
    QVector<EventRecord> out;
    QSqlQuery q(db);
    // Forward-only keeps Qt from caching rows already passed; the loop below reads each row once.
    q.setForwardOnly(true);
    // The id breaks ties between events of the same millisecond, so the later insert comes first.
    q.prepare(QStringLiteral("SELECT e.t, e.kind, t.address FROM events e"
                             " JOIN targets t ON t.id = e.target ORDER BY e.t DESC, e.id DESC"
                             " LIMIT ?"));
    q.addBindValue(limit);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return out;
    }
    while (q.next()) {
        EventRecord e;
        e.TimeMs = q.value(0).toLongLong();
        e.Kind = static_cast<LinkEvent>(q.value(1).toInt());
        e.Target = q.value(2).toString();
        out.append(e);
    }
    return out;
}

QVector<EchoRecord> HistoryLookup::echoes(const QSqlDatabase& db, const QString& target,
                                          qint64 fromMs, qint64 toMs, int maxRows, QString* error) {
    QVector<EchoRecord> out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The range is read through the (target, key) index, so other targets' rows are not walked.
    q.prepare(QStringLiteral("SELECT e.key, e.status, e.rtt, e.ttl FROM echoes e"
                             " WHERE e.key >= ? AND e.key < ?"
                             " AND e.target = (SELECT id FROM targets WHERE address = ?)"
                             " ORDER BY e.key LIMIT ?"));
    // The range test is made on keys, so it relies on keys growing with time; the end is
    // exclusive.
    q.addBindValue(EchoKey::fromMs(fromMs));
    q.addBindValue(EchoKey::fromMs(toMs));
    // An address not in targets makes the subquery NULL, which matches no row: the result is empty
    // and no error is set.
    q.addBindValue(target);
    q.addBindValue(maxRows);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return out;
    }
    while (q.next()) {
        EchoRecord e;
        e.TimeMs = EchoKey::toMs(q.value(0).toLongLong());
        e.Target = target;
        // Read as 64 bits first, since an unsigned 32-bit status can exceed what an int holds.
        e.IpStatus = static_cast<std::uint32_t>(q.value(1).toLongLong());
        e.RoundTripUs = q.value(2).toLongLong();
        e.Ttl = q.value(3).toInt();
        out.append(e);
    }
    return out;
}

QVector<SummarySpan> HistoryLookup::summaries(const QSqlDatabase& db, const QString& target,
                                              qint64 fromMs, qint64 toMs, int spanMinutes,
                                              int maxRows, QString* error) {
    QVector<SummarySpan> out;
    // At least 1, as span divides both here and in the SQL.
    const qint64 span = qMax(1, spanMinutes);
    // Whole spans: the first is the one holding fromMs, the last the one holding toMs - 1.
    const qint64 first = MinuteSummary::minuteOf(fromMs);
    const qint64 last = MinuteSummary::minuteOf(toMs - 1);
    // Rounds down to a span boundary; the second modulo keeps the remainder non-negative for
    // minutes before 1970. With span 60, first 127 gives 120 and first -5 gives -60; last 185
    // gives an exclusive end of 240.
    const qint64 from = first - (first % span + span) % span;
    const qint64 to = last - (last % span + span) % span + span;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The (target, minute) key serves the range; spans are counted from minute 0 (1970).
    q.prepare(QStringLiteral("SELECT (s.minute - ?) / ? AS span, sum(s.sent), sum(s.received),"
                             " min(s.rtt_min), max(s.rtt_max), sum(s.rtt_sum) FROM summaries s"
                             " WHERE s.target = (SELECT id FROM targets WHERE address = ?)"
                             " AND s.minute >= ? AND s.minute < ?"
                             " GROUP BY span ORDER BY span LIMIT ?"));
    // Values bind by position, so from is bound twice. Because no minute read is below it, the SQL
    // integer division yields indexes from 0 upwards. Spans without rows are absent rather than
    // zero, and the row limit cuts off the newest ones.
    q.addBindValue(from);
    q.addBindValue(span);
    q.addBindValue(target);
    q.addBindValue(from);
    q.addBindValue(to);
    q.addBindValue(maxRows);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return out;
    }
    while (q.next()) {
        SummarySpan s;
        // Turns the index back into a time: from 120, span 60 and index 1 give minute 180.
        s.StartMs = (from + q.value(0).toLongLong() * span) * MinuteSummary::kMinuteMs;
        s.Sent = q.value(1).toLongLong();
        s.Received = q.value(2).toLongLong();
        // SQL min and max are NULL when no row in the span has a value, so the field stays empty
        // instead of reading as 0 µs.
        if (!q.value(3).isNull())
            s.MinUs = q.value(3).toLongLong();
        if (!q.value(4).isNull())
            s.MaxUs = q.value(4).toLongLong();
        s.SumUs = q.value(5).toLongLong();
        out.append(s);
    }
    return out;
}

MinuteSummary HistoryLookup::summed(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                    qint64 toMs, QString* error) {
    MinuteSummary sum;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT s.sent, s.received, s.rtt_min, s.rtt_max, s.rtt_sum,"
                             " s.rtt_sum2, s.histogram FROM summaries s"
                             " WHERE s.target = (SELECT id FROM targets WHERE address = ?)"
                             " AND s.minute >= ? AND s.minute < ?"));
    q.addBindValue(target);
    q.addBindValue(MinuteSummary::minuteOf(fromMs));
    // The minute holding toMs is left out, so adjoining ranges never count a minute twice. No
    // ordering is asked for, since the rows are only added up.
    q.addBindValue(MinuteSummary::minuteOf(toMs));
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return sum;
    }
    while (q.next()) {
        MinuteSummary m;
        m.Sent = q.value(0).toLongLong();
        m.Received = q.value(1).toLongLong();
        // Here -1 marks a minute without a round trip, as 0 could be a real figure.
        m.Min = q.value(2).isNull() ? -1 : q.value(2).toLongLong();
        m.Max = q.value(3).isNull() ? -1 : q.value(3).toLongLong();
        m.Sum = q.value(4).toLongLong();
        m.Sum2 = q.value(5).toLongLong();
        const QByteArray h = q.value(6).toByteArray();
        if (!m.Histogram.addEncoded(h.constData(), h.size()))
            m.Histogram.clear(); // a damaged row counts its echoes, not its round trips
        sum.add(m);
    }
    return sum;
}

std::optional<qint64> HistoryLookup::oldestEchoMs(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // On an empty table min() still returns one row, holding NULL, hence the last test. A failed
    // query gives the same empty answer.
    if (!q.exec(QStringLiteral("SELECT min(key) FROM echoes")) || !q.next() || q.value(0).isNull())
        return std::nullopt;
    return EchoKey::toMs(q.value(0).toLongLong());
}
