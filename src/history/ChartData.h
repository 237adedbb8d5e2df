#pragma once

#include "history/LinkPeriods.h"

#include <QPointF>
#include <QSqlDatabase>
#include <QVector>

// What the round-trip chart draws over a range, at most two points per pixel column: the
// smallest and the largest round trip of the column (from the per-minute figures when a column
// spans a minute or more, else from the raw echoes), the columns that lost echoes, and the
// down periods.
struct ChartData {
    QVector<QPointF> RoundTrips; // x: UTC ms since the epoch, y: ms; min then max per column
    QVector<QPointF> Lost;       // x: the column's middle, y: echoes lost in the column
    QVector<LinkPeriods::Period> Downs;
    bool FromMinutes = false;

    static ChartData load(const QSqlDatabase& db, qint64 fromMs, qint64 toMs, int columns,
                          const LinkPeriods& periods, QString* error = nullptr);
};
