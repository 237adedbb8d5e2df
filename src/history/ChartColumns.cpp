/*
 * Turns a target's stored history into a fixed number of chart columns with counts and round-trip
 * figures, and slides them forward as time passes. load() fixes the column width and whether rows
 * come from single echoes or from minute summaries; advance() drops old columns and hands the tail
 * to read(), which both use. read() empties the columns it covers before refilling them, so
 * reading a range twice does not count it twice. The lookups at the end, joined() and
 * nearestEcho() among them, rely on SessionStarts and Echoes staying in time order.
 */
#include "history/ChartColumns.h"

#include "history/HistoryDatabase.h"
#include "history/MinuteSummary.h"
#include "history/RoundTripHistogram.h"
#include "history/SqliteStatement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Gaps enough to tell the usual interval between echoes.
constexpr size_t kIntervalSamples = 4096;

// The p-quantile (0..1) of v, interpolated between its neighbours; v is reordered.
double quantile(std::vector<qint64>& v, double p) {
    // v must not be empty, or size() - 1 wraps around. With 4 values and p = 0.5, pos is 1.5:
    // halfway between the second and third smallest.
    const double pos = p * double(v.size() - 1);
    const size_t lo = size_t(pos);
    std::nth_element(v.begin(), v.begin() + qint64(lo), v.end());
    const double low = double(v[lo]);
    const double frac = pos - double(lo);
    if (frac <= 0 || lo + 1 >= v.size())
        return low;
    // nth_element left nothing smaller than v[lo] behind it, so the next value in order is the
    // minimum of that tail.
    const double high = double(*std::min_element(v.begin() + qint64(lo) + 1, v.end()));
    return low + (high - low) * frac;
}

// Fills c's round-trip figures from its replies' round trips (us); rtts is reordered.
void summarise(ChartColumn& c, std::vector<qint64>& rtts) {
    if (rtts.empty())
        return;
    // These are iterators into rtts: they must be read before quantile() reorders it.
    const auto [mn, mx] = std::minmax_element(rtts.begin(), rtts.end());
    c.MinMs = double(*mn) / 1000.0;
    c.MaxMs = double(*mx) / 1000.0;
    c.MedianMs = quantile(rtts, 0.5) / 1000.0;
    c.LowMs = quantile(rtts, 0.1) / 1000.0;
    c.HighMs = quantile(rtts, 0.9) / 1000.0;
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

constexpr qint64 kMinuteMs = MinuteSummary::kMinuteMs;

// Rounds up for a positive b: 7 / 2 gives 4, 6 / 2 gives 3.
qint64 ceilDiv(qint64 a, qint64 b) {
    return a / b + (a % b > 0);
}

// The target's row id; false with *error on a failed read, false without when it has none.
bool targetIdOf(sqlite3* db, const QString& target, qint64* id, QString* error) {
    SqliteStatement q(db, "SELECT id FROM targets WHERE address = ?1");
    if (!q) {
        setError(error, q.error());
        return false;
    }
    const QByteArray address = target.toUtf8();
    // SQLITE_STATIC makes no copy, so address has to live until the step is done.
    sqlite3_bind_text(q.get(), 1, address.constData(), int(address.size()), SQLITE_STATIC);
    const int step = sqlite3_step(q.get());
    if (step == SQLITE_ROW) {
        *id = sqlite3_column_int64(q.get(), 0);
        return true;
    }
    if (step != SQLITE_DONE)
        setError(error, q.error());
    return false;
}

// The echoes the target's summaries count in [fromMinute, endMinute).
qint64 summarisedEchoes(sqlite3* db, qint64 targetId, qint64 fromMinute, qint64 endMinute) {
    // total() gives 0.0 instead of NULL when no row matches, and its result is a floating-point
    // number. A failed read also counts as 0, which leaves load() with the echoes.
    SqliteStatement q(db, "SELECT total(sent) FROM summaries"
                          " WHERE target = ?1 AND minute >= ?2 AND minute < ?3");
    if (!q)
        return 0;
    sqlite3_bind_int64(q.get(), 1, targetId);
    sqlite3_bind_int64(q.get(), 2, fromMinute);
    sqlite3_bind_int64(q.get(), 3, endMinute);
    return sqlite3_step(q.get()) == SQLITE_ROW ? qint64(sqlite3_column_double(q.get(), 0)) : 0;
}

} // namespace

ChartColumns ChartColumns::load(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                qint64 toMs, int maxColumns, QString* error) {
    // A span of 0 is raised to the length of the range itself.
    return load(db, target, fromMs, toMs, maxColumns, 0, error);
}

ChartColumns ChartColumns::load(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                qint64 toMs, int maxColumns, qint64 spanMs, QString* error,
                                Source source) {
    ChartColumns c;
    c.Target = target;
    c.FromMs = fromMs;
    c.ToMs = std::max(toMs, fromMs + 1);
    c.SpanMs = std::max(spanMs, c.ToMs - c.FromMs);
    const qint64 n = std::max(maxColumns, 1);
    // Rounded up so that n columns cover the whole span: one hour in 600 columns gives 6000 ms
    // each. A day in 700 columns gives 123429 ms, which is over a minute and so switches to whole
    // minutes.
    c.ColumnMs = std::max<qint64>(1, ceilDiv(c.SpanMs, n));
    const bool minutes = c.ColumnMs >= kMinuteMs;
    if (minutes) {
        // Each column is a set of whole minutes: those starting in it.
        c.FromMs = MinuteSummary::minuteOf(fromMs) * kMinuteMs;
        // The start may have moved back by up to a minute, so the width is worked out again to
        // reach the old end with n columns.
        c.ColumnMs = ceilDiv(fromMs + c.SpanMs - c.FromMs, n);
    }
    c.Columns.resize(qsizetype(ceilDiv(fromMs + c.SpanMs - c.FromMs, c.ColumnMs)));
    c.EchoesKept = true;
    if (minutes && source != Source::Echoes) {
        sqlite3* h = SqliteStatement::handleOf(db);
        qint64 id = 0;
        // Unless the source is given, summaries are used when they count more echoes than would be
        // kept in memory. Errors are dropped here because a failed lookup falls back to the
        // echoes, and read() looks the target up again with error reporting.
        c.FromSummaries = source == Source::Summaries ||
                          (targetIdOf(h, target, &id, nullptr) &&
                           summarisedEchoes(h, id, c.FromMs / kMinuteMs,
                                            c.readEnd(c.ToMs) / kMinuteMs) > kMaxKeptEchoes);
        c.EchoesKept = !c.FromSummaries;
    }
    c.read(db, c.FromMs, c.ToMs, error);
    return c;
}

qint64 ChartColumns::readEnd(qint64 toMs) const {
    // Minute columns take the running minute in full: an end at 90 s is read up to 120 s.
    return minuteColumns() ? ceilDiv(toMs, kMinuteMs) * kMinuteMs : toMs;
}

bool ChartColumns::advance(const QSqlDatabase& db, qint64 toMs, QString* error) {
    // Columns never loaded have no range to slide: from the epoch they would be billions.
    if (Columns.isEmpty() || toMs <= ToMs)
        return true;
    // The column the old end lay in is read again.
    const qint64 again = FromMs + std::max<qint64>(0, (ToMs - 1 - FromMs) / ColumnMs) * ColumnMs;
    // Whole columns drop off the start, so the others keep their edges.
    const qint64 drop = std::clamp<qint64>((toMs - SpanMs - FromMs) / ColumnMs, 0, Columns.size());
    Columns.remove(0, qsizetype(drop));
    FromMs += drop * ColumnMs;
    ToMs = toMs;
    if (EchoesKept) {
        const auto first =
            std::lower_bound(Echoes.begin(), Echoes.end(), FromMs,
                             [](const ChartEcho& e, qint64 ms) { return e.TimeMs < ms; });
        Echoes.erase(Echoes.begin(), first);
    }
    return read(db, std::max(again, FromMs), ToMs, error);
}

// Reads everything from columnMs to toMs afresh. columnMs has to be the edge of a column, since
// the column it falls in is emptied from its start.
bool ChartColumns::read(const QSqlDatabase& db, qint64 columnMs, qint64 toMs, QString* error) {
    const qint64 end = readEnd(toMs);
    const qint64 count = ceilDiv(end - FromMs, ColumnMs);
    const qint64 first = (columnMs - FromMs) / ColumnMs;
    Columns.resize(qsizetype(std::max({count, first, qint64(Columns.size())})));
    // The counters are added to row by row, so they must start from zero again.
    for (qint64 i = first; i < Columns.size(); ++i)
        Columns[i] = ChartColumn{FromMs + i * ColumnMs};
    // Minute columns hold the minutes that start in them: a minute that began in the column
    // before stays there.
    const qint64 fromMs = minuteColumns() ? ceilDiv(columnMs, kMinuteMs) * kMinuteMs : columnMs;
    if (EchoesKept) {
        const auto from =
            std::lower_bound(Echoes.begin(), Echoes.end(), fromMs,
                             [](const ChartEcho& e, qint64 ms) { return e.TimeMs < ms; });
        // The rows below append these echoes again; without this they would be doubled and the
        // time order lost.
        Echoes.erase(from, Echoes.end());
    }

    sqlite3* h = SqliteStatement::handleOf(db);
    if (!h) {
        setError(error, QStringLiteral("the history is not open"));
        return false;
    }
    if (!readSessionStarts(h, fromMs, end, error))
        return false;
    qint64 targetId = 0;
    QString problem;
    if (!targetIdOf(h, Target, &targetId, &problem)) {
        setError(error, problem);
        // An unknown target is a success with empty columns; a failed query is not.
        return problem.isEmpty(); // no echoes of it
    }
    return FromSummaries ? readSummaries(h, targetId, fromMs, end, error)
                         : readEchoes(h, targetId, fromMs, end, error);
}

bool ChartColumns::readSessionStarts(sqlite3* db, qint64 fromMs, qint64 toMs, QString* error) {
    // The tail about to be read again is cut first, which keeps the list sorted and free of
    // repeats. Starts are not filtered by target.
    SessionStarts.erase(std::lower_bound(SessionStarts.begin(), SessionStarts.end(), fromMs),
                        SessionStarts.end());
    SqliteStatement q(db, "SELECT t FROM events WHERE kind = ?1 AND t >= ?2 AND t < ?3"
                          " ORDER BY t");
    if (!q) {
        setError(error, q.error());
        return false;
    }
    sqlite3_bind_int(q.get(), 1, int(LinkEvent::SessionStarted));
    sqlite3_bind_int64(q.get(), 2, fromMs);
    sqlite3_bind_int64(q.get(), 3, toMs);
    int step;
    while ((step = sqlite3_step(q.get())) == SQLITE_ROW)
        SessionStarts.append(sqlite3_column_int64(q.get(), 0));
    if (step != SQLITE_DONE) {
        setError(error, q.error());
        return false;
    }
    return true;
}

bool ChartColumns::readEchoes(sqlite3* h, qint64 targetId, qint64 fromMs, qint64 toMs,
                              QString* error) {
    // The rows come in time order (the key is the time), so each column is complete when the
    // next one starts.
    SqliteStatement rows(h, "SELECT key, status, rtt FROM echoes"
                            " WHERE key >= ?1 AND key < ?2 AND target = ?3");
    if (!rows) {
        setError(error, rows.error());
        return false;
    }
    sqlite3_stmt* s = rows.get();
    sqlite3_bind_int64(s, 1, EchoKey::fromMs(fromMs));
    sqlite3_bind_int64(s, 2, EchoKey::fromMs(toMs));
    sqlite3_bind_int64(s, 3, targetId);

    const bool minutes = minuteColumns();
    std::vector<qint64> rtts;
    std::vector<qint64> gaps;
    qint64 current = -1;
    qint64 previousMs = -1;
    auto close = [&] {
        if (current >= 0)
            summarise(Columns[current], rtts);
        rtts.clear();
    };
    int step;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        const qint64 ms = EchoKey::toMs(sqlite3_column_int64(s, 0));
        const bool replied = sqlite3_column_int64(s, 1) == EchoRecord::kSuccessStatus;
        const qint64 rtt = sqlite3_column_int64(s, 2);
        // In minute columns an echo goes where its minute starts: at 100 s, with a column edge at
        // 90 s, it belongs to the column before.
        const qint64 index =
            ((minutes ? MinuteSummary::minuteOf(ms) * kMinuteMs : ms) - FromMs) / ColumnMs;
        // Leaving here keeps step at SQLITE_ROW, which is why the check after the loop accepts
        // that value too.
        if (index >= Columns.size())
            break;
        if (index != current) {
            close();
            current = index;
            Columns[index].FirstMs = ms;
        }
        ChartColumn& c = Columns[index];
        ++c.Echoes;
        c.LastMs = ms;
        if (replied)
            rtts.push_back(rtt);
        else
            ++c.Lost;
        if (EchoesKept) {
            if (Echoes.size() < kMaxKeptEchoes) {
                Echoes.append({ms, double(rtt) / 1000.0, replied});
            } else {
                // Echoes are kept all or not at all: one too many frees the list, and later reads
                // no longer fill it. The columns are still completed.
                Echoes.clear();
                Echoes.squeeze();
                EchoesKept = false;
            }
        }
        if (previousMs >= 0 && gaps.size() < kIntervalSamples)
            gaps.push_back(ms - previousMs);
        previousMs = ms;
    }
    close();
    if (step != SQLITE_DONE && step != SQLITE_ROW) {
        setError(error, rows.error());
        return false;
    }
    // Found once and then kept. The median is hardly moved by pauses: gaps of 1000, 1000 and 60000
    // ms give 1000.
    if (IntervalMs == 0 && !gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + qint64(gaps.size() / 2), gaps.end());
        IntervalMs = gaps[gaps.size() / 2];
    }
    return true;
}

bool ChartColumns::readSummaries(sqlite3* h, qint64 targetId, qint64 fromMs, qint64 toMs,
                                 QString* error) {
    SqliteStatement rows(h, "SELECT minute, sent, received, rtt_min, rtt_max, rtt_sum, histogram"
                            " FROM summaries WHERE target = ?1 AND minute >= ?2 AND minute < ?3"
                            " ORDER BY minute");
    if (!rows) {
        setError(error, rows.error());
        return false;
    }
    sqlite3_stmt* s = rows.get();
    sqlite3_bind_int64(s, 1, targetId);
    sqlite3_bind_int64(s, 2, MinuteSummary::minuteOf(fromMs));
    sqlite3_bind_int64(s, 3, ceilDiv(toMs, kMinuteMs));

    // Quantiles of single minutes cannot be combined into those of a column, so the minutes'
    // histograms are merged and close() reads the quantiles from the sum.
    RoundTripHistogram histogram;
    qint64 current = -1;
    qint64 minUs = -1, maxUs = -1, sumUs = 0, received = 0;
    auto close = [&] {
        if (current >= 0 && received > 0) {
            ChartColumn& c = Columns[current];
            c.MinMs = double(minUs) / 1000.0;
            c.MaxMs = double(maxUs) / 1000.0;
            if (histogram.empty()) { // unreadable: the mean stands for the spread
                c.LowMs = c.MedianMs = c.HighMs = double(sumUs) / double(received) / 1000.0;
            } else {
                c.LowMs = histogram.quantileUs(0.1, minUs, maxUs) / 1000.0;
                c.MedianMs = histogram.quantileUs(0.5, minUs, maxUs) / 1000.0;
                c.HighMs = histogram.quantileUs(0.9, minUs, maxUs) / 1000.0;
            }
        }
        histogram.clear();
        // -1 marks that no round trip was seen yet; the column's next minute then sets the minimum
        // outright.
        minUs = maxUs = -1;
        sumUs = received = 0;
    };
    int step;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        const qint64 ms = sqlite3_column_int64(s, 0) * kMinuteMs;
        const qint64 index = (ms - FromMs) / ColumnMs;
        if (index >= Columns.size())
            break;
        if (index != current) {
            close();
            current = index;
            Columns[index].FirstMs = ms;
        }
        ChartColumn& c = Columns[index];
        const qint64 sent = sqlite3_column_int64(s, 1);
        const qint64 got = sqlite3_column_int64(s, 2);
        c.Echoes += int(sent);
        c.Lost += int(sent - got);
        // Taken as the minute's last millisecond, but not past the range: for the minute at 60000
        // and ToMs 90000 it is 89999. The outer max keeps it from falling before the minute's
        // start.
        c.LastMs = std::max(ms, std::min(ms + kMinuteMs, ToMs) - 1);
        // A minute without replies still adds to Echoes and Lost above, but has no round trips to
        // merge.
        if (got > 0 && sqlite3_column_type(s, 3) != SQLITE_NULL) {
            const qint64 mn = sqlite3_column_int64(s, 3), mx = sqlite3_column_int64(s, 4);
            minUs = minUs < 0 ? mn : std::min(minUs, mn);
            maxUs = std::max(maxUs, mx);
            sumUs += sqlite3_column_int64(s, 5);
            received += got;
            histogram.addEncoded(static_cast<const char*>(sqlite3_column_blob(s, 6)),
                                 sqlite3_column_bytes(s, 6));
        }
    }
    close();
    if (step != SQLITE_DONE && step != SQLITE_ROW) {
        setError(error, rows.error());
        return false;
    }
    if (IntervalMs == 0) {
        // The usual interval from whole columns' counts (the first and last may be partial):
        // the minutes that start in a column over its echoes.
        std::vector<qint64> intervals;
        for (qsizetype i = 1; i + 1 < Columns.size(); ++i) {
            const qint64 from = FromMs + i * ColumnMs;
            // Column edges need not fall on minutes, so neighbouring columns can hold different
            // numbers of them. Two minutes with 120 echoes give 120000 / 120 = 1000 ms.
            const qint64 minutes = ceilDiv(from + ColumnMs, kMinuteMs) - ceilDiv(from, kMinuteMs);
            if (Columns[i].Echoes > 0)
                intervals.push_back(minutes * kMinuteMs / Columns[i].Echoes);
        }
        if (!intervals.empty()) {
            std::nth_element(intervals.begin(), intervals.begin() + qint64(intervals.size() / 2),
                             intervals.end());
            IntervalMs = intervals[intervals.size() / 2];
        }
    }
    return true;
}

int ChartColumns::columnAt(qint64 ms) const {
    // The end is exclusive, so a time exactly at endMs() has no column.
    if (ms < FromMs || ms >= endMs())
        return -1;
    return int((ms - FromMs) / ColumnMs);
}

// Tells whether the chart line may run from column a to a later column b. Both need a reply;
// neighbours then join whatever their gap, unless a session started between them.
bool ChartColumns::joined(int a, int b) const {
    if (a < 0 || b >= Columns.size() || a >= b || !Columns[a].replied() || !Columns[b].replied())
        return false;
    // A new run of the program ends the line, even a moment after the last. Summarised columns
    // know their echoes to the minute: a start within their edge minutes ends it too.
    const qint64 slack = FromSummaries ? kMinuteMs - 1 : 0;
    // A start counts when it lies after the last echo of a and not after the first of b. Both
    // limits widen by 59999 ms for summaries.
    for (const qint64 start : SessionStarts)
        if (start > Columns[a].LastMs - slack && start <= Columns[b].FirstMs + slack)
            return false;
    if (b == a + 1)
        return true;
    // Echoes in between were either lost, which breaks the line, or answered, and then that column
    // is the one to join.
    for (int i = a + 1; i < b; ++i)
        if (Columns[i].Echoes > 0)
            return false;
    // Beyond a few intervals without an echo, monitoring paused: no line across it.
    const qint64 gap = Columns[b].FirstMs - Columns[a].LastMs;
    // Up to 2.5 intervals: with 1000 ms a gap of 2500 still joins and 2501 does not. An unknown
    // interval joins nothing here.
    return IntervalMs > 0 && gap <= IntervalMs * 5 / 2;
}

// The result points into Echoes, so it holds only until the next advance() or other change of that
// list.
const ChartEcho* ChartColumns::nearestEcho(qint64 ms) const {
    if (!EchoesKept || Echoes.isEmpty())
        return nullptr;
    const auto after = std::lower_bound(Echoes.begin(), Echoes.end(), ms,
                                        [](const ChartEcho& e, qint64 t) { return e.TimeMs < t; });
    if (after == Echoes.begin())
        return &*after;
    if (after == Echoes.end())
        return &Echoes.last();
    const auto before = after - 1;
    // On a tie the earlier echo wins.
    return ms - before->TimeMs <= after->TimeMs - ms ? &*before : &*after;
}

QString ChartColumns::latestTarget(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT address FROM targets WHERE id ="
                               " (SELECT target FROM echoes ORDER BY key DESC LIMIT 1)"))) {
        setError(error, q.lastError().text());
        return {};
    }
    // An empty result can mean no echoes or a failed query; *error is set for the latter.
    return q.next() ? q.value(0).toString() : QString();
}

QString ChartColumns::sessionTarget(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    // Events can share a time, so the higher id decides which start is the latest.
    q.prepare(QStringLiteral("SELECT address FROM targets WHERE id = (SELECT target FROM events"
                             " WHERE kind = ? ORDER BY t DESC, id DESC LIMIT 1)"));
    q.addBindValue(int(LinkEvent::SessionStarted));
    if (!q.exec()) {
        setError(error, q.lastError().text());
        return {};
    }
    return q.next() ? q.value(0).toString() : QString();
}

QStringList ChartColumns::targets(const QSqlDatabase& db, QString* error) {
    QStringList list;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT address FROM targets WHERE address != ''"
                               " ORDER BY address"))) {
        setError(error, q.lastError().text());
        return list;
    }
    while (q.next())
        list.append(q.value(0).toString());
    return list;
}

// Returns -1 both when the target has no echoes and when the query fails; *error tells them apart.
qint64 ChartColumns::firstEchoMs(const QSqlDatabase& db, const QString& target, QString* error) {
    QSqlQuery q(db);
    // In key order the first match is the oldest: no need to look at every row.
    q.prepare(QStringLiteral("SELECT key FROM echoes WHERE target ="
                             " (SELECT id FROM targets WHERE address = ?) ORDER BY key LIMIT 1"));
    q.addBindValue(target);
    if (!q.exec()) {
        setError(error, q.lastError().text());
        return -1;
    }
    return q.next() ? EchoKey::toMs(q.value(0).toLongLong()) : -1;
}
