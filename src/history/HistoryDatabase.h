#pragma once

#include "history/HistoryRows.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// Netvigil.db: the SQLite file under the history, its schema and its writes. Raw rows carry
// the time and the target; per-target per-minute summaries (sent, received, round-trip
// min/max/sum/sum of squares and a histogram) are kept beside them, written with them, so
// long ranges read minutes and ranges longer than the raw rows' life still have figures. Past
// two weeks a target's minutes of one hour are folded into one row at the hour's first minute:
// the same table, so every reader reads hours where minutes are gone, at an hour's resolution.
class HistoryDatabase {
public:
    static constexpr int kSchemaVersion = 8;
    static constexpr qint64 kMinuteMs = 60000;

    HistoryDatabase();
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Opens (or creates) fileName, checks it (quick_check) and brings its schema up to date.
    // A damaged file is renamed to fileName + ".bad" (or ".bad.1", ".bad.2"... when earlier
    // ones are there: they are never replaced) and a new one started; *keptAs then names it.
    // A damaged file that cannot be moved is left as it is, never deleted, and the history is
    // off. Returns the reason when the file cannot be used, else an empty text.
    QString open(const QString& fileName, QString* keptAs = nullptr);
    // A read-only connection to a file the writer has opened: no check, no migration, never
    // made. Each thread that reads opens its own.
    QString openReader(const QString& fileName);
    void close();
    bool isOpen() const { return Open; }
    QSqlDatabase connection() const;
    QString fileName() const { return FileName; }

    // Writes everything in one transaction; returns the reason on failure (nothing written).
    QString write(const QVector<EchoRecord>& echoes, const QVector<EventRecord>& events,
                  const QVector<AlertRecord>& alerts, const QVector<PathRecord>& paths = {});
    // The paths of target traced at or after fromMs, oldest first, at most limit.
    QVector<PathRecord> paths(const QString& target, qint64 fromMs, int limit) const;
    // The newest path of target taken at an outage (or, outage false, the newest good one).
    std::optional<PathRecord> lastPath(const QString& target, bool outage) const;
    // The last write failed with SQLite naming the file damaged (not busy, full or refused).
    bool lastWriteDamaged() const { return WriteDamaged; }
    // Removes raw echoes and alert rows older than beforeMs; minute summaries and link events
    // stay. Returns the reason on failure.
    QString prune(qint64 beforeMs);
    // The same in one short transaction of at most maxRows rows; *more tells whether rows are
    // left to remove.
    QString pruneStep(qint64 beforeMs, int maxRows, bool* more);
    // The same for the raw echoes of the given targets only.
    QString pruneTargetsStep(const QStringList& targets, qint64 beforeMs, int maxRows, bool* more);
    // Removes the oldest maxRows raw echoes of any target; *oldestMs is the first one left (0
    // when none). Summaries stay.
    QString trimStep(int maxRows, qint64* oldestMs);
    // Where folding goes on from: the (target, minute) of the summaries row it reached.
    struct FoldCursor {
        qint64 Target = -1;
        qint64 Minute = -1;
    };
    // Folds the minute summaries of the hours before beforeMs into hour rows, reading at most
    // maxRows rows from the cursor on, in one transaction; *more tells whether some are left.
    QString foldStep(qint64 beforeMs, int maxRows, FoldCursor* cursor, bool* more);
    // Folds the WAL into the file and empties it.
    QString checkpoint();
    // The bytes the rows use (the pages not free).
    qint64 liveBytes() const;
    // The file with its -wal, as the disk holds them.
    static qint64 fileBytes(const QString& fileName);
    // Gives free pages back to the file system, at most maxPages at a time; *more tells whether
    // some are left. A file made before incremental vacuuming is rebuilt once (it costs the
    // size of its live rows) when a quarter of it is free.
    // force: rebuild such a file whatever is free (the bound must be kept).
    QString vacuumStep(int maxPages, bool* more, bool force = false);
    qint64 freePages() const;

    int schemaVersion() const;

    // SQLite's quick_check of the open file: false when it finds damage (after a write error).
    bool sound();

private:
    QString openFile(bool* damaged);
    QString check(bool* damaged);
    QString migrate(bool* bad);
    qint64 targetId(const QString& target, QString* error);

    QString ConnectionName;
    QString FileName;
    bool Open = false;
    bool WriteDamaged = false;
    qint64 LastKey = 0;
    QHash<QString, qint64> TargetIds;
};
