#pragma once

#include <QSqlDatabase>
#include <QString>

class QIODevice;

// Writes the raw echoes of [fromMs, toMs) as CSV, one row per echo: the time in UTC
// (ISO 8601 with milliseconds), "OK" or "LOST", the round trip in ms (empty when lost). A
// target given keeps to its echoes.
class HistoryCsv {
public:
    // Returns the number of rows written, or -1 with *error set.
    static qint64 write(const QSqlDatabase& db, qint64 fromMs, qint64 toMs, QIODevice& out,
                        QString* error, const QString& target = QString());
};
