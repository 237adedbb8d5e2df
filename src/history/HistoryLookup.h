#pragma once

#include "history/HistoryRows.h"
#include "history/MinuteSummary.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <optional>

// A target's minute summaries over one span (a minute, or an hour of them added up).
struct SummarySpan {
    qint64 StartMs = 0;
    qint64 Sent = 0, Received = 0, SumUs = 0;
    std::optional<qint64> MinUs, MaxUs; // none while nothing replied
};

// Small reads of the stored history for the status page: each bounded by a row count and
// served by an index.
struct HistoryLookup {
    // The newest link events, newest first.
    static QVector<EventRecord> recentEvents(const QSqlDatabase& db, int limit,
                                             QString* error = nullptr);
    // The echoes of target in [fromMs, toMs), oldest first, at most maxRows of them.
    static QVector<EchoRecord> echoes(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                      qint64 toMs, int maxRows, QString* error = nullptr);
    // The minute summaries of target added up per span of spanMinutes, for the spans that
    // hold any of [fromMs, toMs) (whole spans, counted from 1970), oldest first, at most maxRows of
    // them. Rows folded into hours stay one row each at their hour's first minute.
    static QVector<SummarySpan> summaries(const QSqlDatabase& db, const QString& target,
                                          qint64 fromMs, qint64 toMs, int spanMinutes, int maxRows,
                                          QString* error = nullptr);
    // Every minute summary of target in [fromMs, toMs) added into one, its histogram too (a
    // day is at most 1440 rows; rows folded into hours count whole).
    static MinuteSummary summed(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                qint64 toMs, QString* error = nullptr);
    // The time of the oldest stored echo.
    static std::optional<qint64> oldestEchoMs(const QSqlDatabase& db);
};
