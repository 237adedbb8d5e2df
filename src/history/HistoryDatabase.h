#pragma once

#include "history/HistoryRows.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

// Netvigil.db: the SQLite file under the history, its schema and its writes. Raw rows carry
// the time and the target; per-minute figures (sent, received, round-trip min/max/sum/sum of
// squares) are kept beside them, so ranges longer than the raw rows' life still have figures.
class HistoryDatabase {
public:
    static constexpr int kSchemaVersion = 2;
    static constexpr qint64 kMinuteMs = 60000;
    // Raw echoes are keyed by time: milliseconds * kKeyScale + a sequence within that ms.
    static constexpr qint64 kKeyScale = 1000;

    HistoryDatabase();
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Opens (or creates) fileName and brings its schema up to date. A damaged file is renamed
    // to fileName + ".bad" and a new one started; *keptAside is then set. Returns the reason
    // when the file cannot be used, else an empty text.
    QString open(const QString& fileName, bool* keptAside = nullptr);
    void close();
    bool isOpen() const { return Open; }
    QSqlDatabase connection() const;
    QString fileName() const { return FileName; }

    // Writes everything in one transaction; returns the reason on failure (nothing written).
    QString write(const QVector<EchoRecord>& echoes, const QVector<EventRecord>& events,
                  const QVector<AlertRecord>& alerts);
    // Removes raw echoes and alert rows older than beforeMs; minute figures and link events
    // stay. Returns the reason on failure.
    QString prune(qint64 beforeMs);

    int schemaVersion() const;

private:
    QString openFile(bool* damaged);
    QString migrate(bool* bad);
    qint64 targetId(const QString& target, QString* error);

    QString ConnectionName;
    QString FileName;
    bool Open = false;
    qint64 LastKey = 0;
    QHash<QString, qint64> TargetIds;
};
