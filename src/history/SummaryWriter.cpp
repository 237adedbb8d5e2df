/*
 * Merges minute summaries into the summaries table by reading the stored row, adding to it in
 * memory and writing the whole row back. The two statements used per row are prepared once and
 * reused, so each use resets them before binding. A statement that failed to prepare is reported
 * when it is first needed, and an empty string means success. Nothing here opens a transaction:
 * the several steps of add and foldHour hold together only inside the caller's.
 */
#include "history/SummaryWriter.h"

namespace {
constexpr qint64 kMinutesPerHour = 60;
} // namespace

SummaryWriter::SummaryWriter(sqlite3* db)
    : Db(db), Select(db, "SELECT sent, received, rtt_min, rtt_max, rtt_sum, rtt_sum2, histogram"
                         " FROM summaries WHERE target = ?1 AND minute = ?2"),
      Replace(db, "INSERT OR REPLACE INTO summaries(target, minute, sent, received, rtt_min,"
                  " rtt_max, rtt_sum, rtt_sum2, histogram) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7,"
                  " ?8, ?9)") {}

QString SummaryWriter::add(qint64 target, qint64 minute, const MinuteSummary& s) {
    if (!Select)
        return Select.error();
    sqlite3_stmt* q = Select.get();
    sqlite3_reset(q);
    sqlite3_bind_int64(q, 1, target);
    sqlite3_bind_int64(q, 2, minute);
    const int step = sqlite3_step(q);
    // No row yet for this minute, so there is nothing to merge.
    if (step == SQLITE_DONE)
        return put(target, minute, s);
    if (step != SQLITE_ROW)
        return Select.error();
    MinuteSummary stored;
    read(q, &stored);
    // Everything needed has been copied out by read(), as column data is valid only until the
    // reset. Resetting here also ends the read before put() replaces the same row.
    sqlite3_reset(q);
    stored.add(s);
    return put(target, minute, stored);
}

void SummaryWriter::read(sqlite3_stmt* q, MinuteSummary* s) {
    s->Sent = sqlite3_column_int64(q, 0);
    s->Received = sqlite3_column_int64(q, 1);
    // NULL marks a minute without round trips; Min and Max then keep their defaults, and put()
    // writes a negative Min as NULL again.
    if (sqlite3_column_type(q, 2) != SQLITE_NULL)
        s->Min = sqlite3_column_int64(q, 2);
    if (sqlite3_column_type(q, 3) != SQLITE_NULL)
        s->Max = sqlite3_column_int64(q, 3);
    s->Sum = sqlite3_column_int64(q, 4);
    s->Sum2 = sqlite3_column_int64(q, 5);
    // A histogram that does not read keeps the counts and sums; its percentiles start over.
    s->Histogram.addEncoded(static_cast<const char*>(sqlite3_column_blob(q, 6)),
                            sqlite3_column_bytes(q, 6));
}

QString SummaryWriter::foldHour(qint64 target, qint64 hour) {
    // Hour 10 covers the minutes from 600 up to but not including 660, and its row is stored at
    // minute 600.
    const qint64 from = hour * kMinutesPerHour, to = from + kMinutesPerHour;
    SqliteStatement rows(Db, "SELECT sent, received, rtt_min, rtt_max, rtt_sum, rtt_sum2,"
                             " histogram FROM summaries"
                             " WHERE target = ?1 AND minute >= ?2 AND minute < ?3");
    SqliteStatement remove(Db, "DELETE FROM summaries"
                               " WHERE target = ?1 AND minute >= ?2 AND minute < ?3");
    if (!rows || !remove)
        return rows ? remove.error() : rows.error();
    MinuteSummary hourSummary;
    for (sqlite3_stmt* q : {rows.get(), remove.get()}) {
        sqlite3_bind_int64(q, 1, target);
        sqlite3_bind_int64(q, 2, from);
        sqlite3_bind_int64(q, 3, to);
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        MinuteSummary minute;
        read(rows.get(), &minute);
        hourSummary.add(minute);
    }
    if (step != SQLITE_DONE)
        return rows.error();
    // The old rows go before the new one is written: the hour's row sits at the first minute of
    // the same range and would otherwise be deleted with them.
    if (sqlite3_step(remove.get()) != SQLITE_DONE)
        return remove.error();
    return put(target, from, hourSummary);
}

QString SummaryWriter::put(qint64 target, qint64 minute, const MinuteSummary& s) {
    if (!Replace)
        return Replace.error();
    sqlite3_stmt* q = Replace.get();
    sqlite3_reset(q);
    sqlite3_bind_int64(q, 1, target);
    sqlite3_bind_int64(q, 2, minute);
    sqlite3_bind_int64(q, 3, s.Sent);
    sqlite3_bind_int64(q, 4, s.Received);
    if (s.Min >= 0) {
        sqlite3_bind_int64(q, 5, s.Min);
        sqlite3_bind_int64(q, 6, s.Max);
    } else {
        sqlite3_bind_null(q, 5);
        sqlite3_bind_null(q, 6);
    }
    sqlite3_bind_int64(q, 7, s.Sum);
    sqlite3_bind_int64(q, 8, s.Sum2);
    const QByteArray histogram = s.Histogram.encode();
    // SQLite takes its own copy, because the binding outlives the local byte array.
    sqlite3_bind_blob(q, 9, histogram.constData(), int(histogram.size()), SQLITE_TRANSIENT);
    // The message is fetched before the reset, while it still belongs to this step.
    const QString error = sqlite3_step(q) == SQLITE_DONE ? QString() : Replace.error();
    sqlite3_reset(q);
    return error;
}
