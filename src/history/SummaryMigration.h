#pragma once

#include <QString>
#include <sqlite3.h>

// Fills the summaries table of a file made before it existed, inside the schema step's
// transaction: every stored echo, in one pass in time order, and the minute figures the
// earlier schema kept beyond the raw rows' life. Those held no spread: their histogram is
// made of the minute's min, max and mean, and their target is the one whose session held
// the minute (the earlier program watched one host at a time).
struct SummaryMigration {
    // Returns the reason on failure.
    static QString run(sqlite3* db);
};
