/*
 * Builds one summary per target and minute from two sources, in a fixed order. The raw echoes are
 * grouped first; then a stored minute row is written wherever it counts more echoes than the raw
 * rows do. The second pass relies on SummaryWriter::put() replacing a row and on the counts the
 * first pass left in rawSent. A failure ends the run with its reason and undoes nothing here.
 */
#include "history/SummaryMigration.h"

#include "history/HistoryRows.h"
#include "history/SummaryWriter.h"

#include <QHash>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The hosts' sessions in time order: (start, target id).
using Starts = std::vector<std::pair<qint64, qint64>>;

// The target an old minute belongs to: the session running at its end, else the first one
// recorded, else any target the file names (made when it names none).
qint64 targetAt(sqlite3* db, const Starts& starts, qint64 minute, QString* error) {
    const qint64 endMs = (minute + 1) * MinuteSummary::kMinuteMs;
    // Only the times are compared, so the -1 has no effect. With sessions starting at 10 and 20
    // and a minute ending at 15, the search lands on 20 and the entry before it, 10, is the one
    // that was running.
    const auto after =
        std::upper_bound(starts.begin(), starts.end(), std::pair(endMs, qint64(-1)),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    if (after != starts.begin())
        return std::prev(after)->second;
    if (!starts.empty())
        return starts.front().second;
    SqliteStatement any(db, "SELECT id FROM targets ORDER BY id LIMIT 1");
    if (any && sqlite3_step(any.get()) == SQLITE_ROW)
        return sqlite3_column_int64(any.get(), 0);
    SqliteStatement make(db, "INSERT INTO targets(address) VALUES('')");
    if (!make || sqlite3_step(make.get()) != SQLITE_DONE) {
        *error = make.error();
        return -1;
    }
    return sqlite3_last_insert_rowid(db);
}

} // namespace

QString SummaryMigration::run(sqlite3* db) {
    SummaryWriter writer(db);
    Starts starts;
    {
        // targetAt() does a binary search on this list, so it must be sorted by time; of two
        // sessions starting together, the one with the higher id wins.
        SqliteStatement q(db, "SELECT t, target FROM events WHERE kind = ?1 ORDER BY t, id");
        if (!q)
            return q.error();
        sqlite3_bind_int(q.get(), 1, int(LinkEvent::SessionStarted));
        while (sqlite3_step(q.get()) == SQLITE_ROW)
            starts.emplace_back(sqlite3_column_int64(q.get(), 0), sqlite3_column_int64(q.get(), 1));
    }

    // The echoes come in key (time) order, so each minute is whole when the next begins.
    QHash<qint64, qint64> rawSent; // per minute, all targets
    {
        SqliteStatement q(db, "SELECT key, target, status, rtt FROM echoes ORDER BY key");
        if (!q)
            return q.error();
        std::vector<std::pair<qint64, MinuteSummary>> current; // one per target
        qint64 minute = 0;
        QString error;
        auto flush = [&] {
            // The first error is kept and later writes are skipped; run() looks at it only after
            // the scan.
            for (const auto& [target, s] : current)
                if (error.isEmpty())
                    error = writer.put(target, minute, s);
            current.clear();
        };
        int step;
        while ((step = sqlite3_step(q.get())) == SQLITE_ROW) {
            const qint64 m =
                MinuteSummary::minuteOf(EchoKey::toMs(sqlite3_column_int64(q.get(), 0)));
            // flush() writes under the old minute, so it must run before minute changes. The empty
            // test covers the first row, whatever minute it falls in.
            if (m != minute || current.empty()) {
                flush();
                minute = m;
            }
            const qint64 target = sqlite3_column_int64(q.get(), 1);
            auto it = std::find_if(current.begin(), current.end(),
                                   [&](const auto& c) { return c.first == target; });
            if (it == current.end()) {
                current.emplace_back(target, MinuteSummary());
                // emplace_back may move the vector's elements, so the iterator is taken anew.
                it = current.end() - 1;
            }
            it->second.addEcho(sqlite3_column_int64(q.get(), 2) == EchoRecord::kSuccessStatus,
                               sqlite3_column_int64(q.get(), 3));
            ++rawSent[m];
        }
        if (step != SQLITE_DONE)
            return q.error();
        // No later echo comes to close the last minute.
        flush();
        if (!error.isEmpty())
            return error;
    }

    // The minutes whose raw rows are gone (or partly gone) keep the figures stored for them.
    SqliteStatement q(db, "SELECT minute, sent, received, rtt_min, rtt_max, rtt_sum, rtt_sum2"
                          " FROM minutes ORDER BY minute");
    if (!q)
        return q.error();
    int step;
    while ((step = sqlite3_step(q.get())) == SQLITE_ROW) {
        const qint64 minute = sqlite3_column_int64(q.get(), 0);
        MinuteSummary s;
        s.Sent = sqlite3_column_int64(q.get(), 1);
        // A stored row counting 60 echoes is skipped when 60 raw ones remain and used when only 20
        // do. A minute without raw rows counts as 0.
        if (rawSent.value(minute) >= s.Sent)
            continue;
        s.Received = sqlite3_column_int64(q.get(), 2);
        s.Sum = sqlite3_column_int64(q.get(), 5);
        s.Sum2 = sqlite3_column_int64(q.get(), 6);
        if (s.Received > 0 && sqlite3_column_type(q.get(), 3) != SQLITE_NULL) {
            s.Min = sqlite3_column_int64(q.get(), 3);
            s.Max = sqlite3_column_int64(q.get(), 4);
            // Five replies with min 10, max 50 and sum 130 give one sample at 10, one at 50 and
            // three at (130 - 10 - 50) / 3 = 23. The clamp keeps the middle value between min and
            // max if the stored sum does not agree with them.
            s.Histogram.add(s.Min);
            if (s.Received > 1)
                s.Histogram.add(s.Max);
            if (s.Received > 2)
                s.Histogram.add(
                    std::clamp((s.Sum - s.Min - s.Max) / (s.Received - 2), s.Min, s.Max),
                    quint32(s.Received - 2));
        }
        QString error;
        const qint64 target = targetAt(db, starts, minute, &error);
        if (target < 0)
            return error;
        if (error = writer.put(target, minute, s); !error.isEmpty())
            return error;
    }
    return step == SQLITE_DONE ? QString() : q.error();
}
