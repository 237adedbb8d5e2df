#pragma once

#include "metrics/StatusSource.h"

#include "history/ChartColumns.h"

#include <QHash>
#include <QPair>
#include <QSqlDatabase>

class HistoryRecorder;
struct LinkPeriods;
class LinkStateView;

// The status page's figures: the monitor's state (through LinkStateView) and, from the
// history, loss and availability per window, the chart's columns and the recent events.
// Without a usable history the page still shows the state.
class HistoryStatusSource : public StatusSource {
public:
    // history may be null (no history kept).
    HistoryStatusSource(const LinkStateView& state, HistoryRecorder* history);

    StatusReport report(const Ask& ask) override;
    std::optional<qint64> dataStartMs() override;
    bool echoes(const QString& target, qint64 fromMs, qint64 toMs, int maxRows,
                QVector<EchoRow>* rows, QString* error) override;

private:
    bool usable(QString* why);
    PageChart chart(const QSqlDatabase& db, const QString& target, qint64 fromMs, qint64 toMs,
                    int columns, const LinkPeriods& periods);

    const LinkStateView& State;
    HistoryRecorder* History;
    // The chart's columns per target and range: a reload (every 30 s) slides them forward and
    // reads only the newest column again, not a month of echoes.
    QHash<QPair<QString, qint64>, ChartColumns> Columns;
};
