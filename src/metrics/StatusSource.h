#pragma once

#include "metrics/StatusReport.h"

#include <QString>
#include <QVector>
#include <optional>

// Where the status page gets its figures: the monitor's state and the stored history. It
// lives above metrics (which sees no history), so the page only knows this interface.
class StatusSource {
public:
    struct Ask {
        QVector<qint64> WindowsMs; // look-back windows to compute figures for
        qint64 ChartMs = 0;        // chart range ending now; 0: no chart
        int ChartColumns = 0;
        int Events = 0; // how many recent events
    };

    virtual ~StatusSource() = default;
    virtual StatusReport report(const Ask& ask) = 0;
    // Where the data worth charting begins (the running session's start, else the oldest
    // echo): the page opens on the smallest range that holds it.
    virtual std::optional<qint64> dataStartMs() = 0;
    // The echoes of target in [fromMs, toMs), at most maxRows + 1 of them (so the caller sees
    // that the range holds more). False with *error when the history cannot be read.
    virtual bool echoes(const QString& target, qint64 fromMs, qint64 toMs, int maxRows,
                        QVector<EchoRow>* rows, QString* error) = 0;
    // The echoes of target added up per span of spanMinutes (from the minute summaries), the
    // spans that hold any of [fromMs, toMs), at most maxRows + 1. False with *error as above.
    virtual bool summaries(const QString& target, qint64 fromMs, qint64 toMs, int spanMinutes,
                           int maxRows, QVector<SummaryRow>* rows, QString* error) = 0;
};
