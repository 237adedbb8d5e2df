#pragma once

#include "history/MinuteSummary.h"
#include "history/SqliteStatement.h"

#include <QString>

// Writes minute summaries into the summaries table, inside the caller's transaction.
class SummaryWriter {
public:
    explicit SummaryWriter(sqlite3* db);

    // Adds s to what the table holds for (target, minute). Returns the reason on failure.
    QString add(qint64 target, qint64 minute, const MinuteSummary& s);
    // Writes s as the row of (target, minute), replacing any.
    QString put(qint64 target, qint64 minute, const MinuteSummary& s);
    // Folds the target's minutes of one hour into one row at the hour's first minute: old
    // figures keep their sums, counts and spread at an hour's resolution in a 60th of the room.
    QString foldHour(qint64 target, qint64 hour);

private:
    static void read(sqlite3_stmt* q, MinuteSummary* s);

    sqlite3* Db;
    SqliteStatement Select;
    SqliteStatement Replace;
};
