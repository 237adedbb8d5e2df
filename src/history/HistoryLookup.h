#pragma once

#include "history/HistoryRows.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <optional>

// Small reads of the stored history for the status page: each bounded by a row count and
// served by an index.
struct HistoryLookup {
    // The newest link events, newest first.
    static QVector<EventRecord> recentEvents(const QSqlDatabase& db, int limit,
                                             QString* error = nullptr);
    // The echoes of target in [fromMs, toMs), oldest first, at most maxRows of them.
    static QVector<EchoRecord> echoes(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                      qint64 toMs, int maxRows, QString* error = nullptr);
    // The time of the oldest stored echo.
    static std::optional<qint64> oldestEchoMs(const QSqlDatabase& db);
};
