#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

struct sqlite3;

// One pixel column of a chart: the echoes sent in [FromMs, FromMs + ColumnMs) and the spread
// of their round trips. Round trips are in ms and meaningful only when replied().
struct ChartColumn {
    qint64 FromMs = 0;
    int Echoes = 0; // sent
    int Lost = 0;   // of them, without a reply from the target
    double MinMs = 0, LowMs = 0, MedianMs = 0, HighMs = 0, MaxMs = 0; // Low/High: 10 and 90 %
    qint64 FirstMs = 0, LastMs = 0; // the first and last echo in it (when Echoes > 0)

    bool replied() const { return Echoes > Lost; }
    double lossPercent() const { return Echoes ? 100.0 * Lost / Echoes : 0.0; }
};

// One echo, kept when a range holds few of them (zoomed in far enough to name each one).
struct ChartEcho {
    qint64 TimeMs = 0;
    double RoundTripMs = 0; // meaningful when Replied
    bool Replied = false;
};

// The columns of a time range for one target, read in one pass over the range (SQLite's own
// statement, not a query per column): each column's count, loss, min, median, max and 10-90 %
// spread. Columns are ColumnMs wide (whole ms), so a range that slides forward (a live chart)
// keeps its column edges and only its newest column is read again (advance). Columns of a
// minute or more each hold the whole minutes that start in them and read the minute
// summaries (their percentiles within the histogram's resolution), unless the range holds
// few echoes: those are read raw, exactly, and kept for naming the nearest one.
class ChartColumns {
public:
    // Ranges holding at most this many echoes keep them (Echoes) for naming the nearest one.
    static constexpr int kMaxKeptEchoes = 20000;
    enum class Source { Automatic, Echoes, Summaries };

    QString Target;
    qint64 FromMs = 0;   // the first column's start
    qint64 ToMs = 0;     // the echoes are read up to here (the last column may reach past it)
    qint64 SpanMs = 1;   // the span the columns cover: a live range keeps it as it slides
    qint64 ColumnMs = 1; // the width of every column
    QVector<ChartColumn> Columns;
    QVector<ChartEcho> Echoes; // in time order when EchoesKept
    bool EchoesKept = false;
    qint64 IntervalMs = 0; // the usual time between two echoes (the median gap), 0 when unknown
    bool FromSummaries = false;    // read from the minute summaries: FirstMs/LastMs to the minute
    QVector<qint64> SessionStarts; // the program's session starts in the range: a line ends there

    // [fromMs, toMs) in at most maxColumns columns.
    static ChartColumns load(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                             qint64 toMs, int maxColumns, QString* error = nullptr);
    // The same with columns covering spanMs from fromMs when that is longer (room for a range
    // still growing: a running session).
    static ChartColumns load(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                             qint64 toMs, int maxColumns, qint64 spanMs, QString* error = nullptr,
                             Source source = Source::Automatic);
    // Brings the columns up to toMs: the column that held the old end is read again with what
    // came since, new ones are added, and whole columns drop off the start to keep the span.
    // Returns false with *error set.
    bool advance(const QSqlDatabase& db, qint64 toMs, QString* error = nullptr);

    qint64 endMs() const { return FromMs + ColumnMs * Columns.size(); }
    // The column holding ms, or -1.
    int columnAt(qint64 ms) const;
    // Whether a line may join the replied columns a < b: no session of the program starts
    // between them, and they are neighbours, or nothing was sent between them and they are no
    // further apart than a few echoes' interval (no outage, no pause in monitoring lies between).
    bool joined(int a, int b) const;
    // The kept echo nearest to ms, or nullptr.
    const ChartEcho* nearestEcho(qint64 ms) const;

    // The host of the newest echo, or an empty text.
    static QString latestTarget(const QSqlDatabase& db, QString* error = nullptr);
    // The host the newest session watched (the main host), or an empty text.
    static QString sessionTarget(const QSqlDatabase& db, QString* error = nullptr);
    // The hosts the history holds, in address order.
    static QStringList targets(const QSqlDatabase& db, QString* error = nullptr);
    // The time of the target's oldest echo, or -1 when it has none.
    static qint64 firstEchoMs(const QSqlDatabase& db, const QString& target,
                              QString* error = nullptr);

private:
    // Reads the columns from the one starting at columnMs on (replacing them) up to toMs.
    bool read(const QSqlDatabase& db, qint64 columnMs, qint64 toMs, QString* error);
    bool readEchoes(sqlite3* db, qint64 targetId, qint64 fromMs, qint64 toMs, QString* error);
    bool readSummaries(sqlite3* db, qint64 targetId, qint64 fromMs, qint64 toMs, QString* error);
    bool readSessionStarts(sqlite3* db, qint64 fromMs, qint64 toMs, QString* error);
    // Where reading up to toMs stops: whole minutes for minute columns.
    qint64 readEnd(qint64 toMs) const;
    // Columns of a minute or more: each holds the whole minutes that start in it.
    bool minuteColumns() const { return ColumnMs >= 60000; }
};
