#pragma once

#include "metrics/LinkStateView.h"

#include <QString>
#include <QVector>
#include <optional>

// Everything the status page and /api/status show, gathered by a StatusSource. Times are UTC
// ms since the epoch, round trips ms, loss and availability percent.

// The figures of one look-back window (the last hour, 24 hours, ...).
struct WindowFigures {
    qint64 LengthMs = 0;
    qint64 Sent = 0;
    std::optional<double> LossPercent;                    // none when nothing was sent
    std::optional<double> AvailabilityPercent;            // none when nothing was monitored
    std::optional<double> DegradedPercent = std::nullopt; // up but unusable, of the monitored time
};

// One pixel column of the chart: the spread of its round trips and what it lost.
struct PageChartColumn {
    std::optional<double> MedianMs, MinMs, MaxMs, LowMs, HighMs; // Low/High: 10 % and 90 %
    qint64 Sent = 0;
    qint64 Lost = 0;
    // The median line comes from the last replied column before this one (no outage or pause
    // lies between them).
    bool JoinedToPrevious = false;
};

struct PageChart {
    qint64 FromMs = 0;
    qint64 ToMs = 0;
    QVector<PageChartColumn> Columns; // equal widths over [FromMs, ToMs)
    struct Span {
        qint64 FromMs = 0;
        qint64 ToMs = 0;
    };
    QVector<Span> Downs;     // outages inside the range
    QVector<Span> Degradeds; // degraded periods inside the range
    // Round axis steps (round trip in ms; times in UTC ms); empty: the chart finds its own.
    struct Tick {
        double Value = 0;
        QString Label;
    };
    QVector<Tick> RoundTripTicks;
    QVector<Tick> TimeTicks;
};

struct TargetReport {
    TargetStatus Status;
    QVector<WindowFigures> Windows; // in the order asked for
    PageChart Chart;                // empty unless asked for
};

struct StatusEvent {
    enum class Kind {
        SessionStarted,
        SessionStopped,
        LinkDown,
        LinkUp,
        UplinkDown,
        UplinkUp,
        LinkDegraded,
        LinkHealthy
    };
    qint64 TimeMs = 0;
    Kind What = Kind::SessionStarted;
    QString Host;
};

struct StatusReport {
    qint64 NowMs = 0;
    QVector<TargetReport> Targets;
    std::optional<TargetStatus> Uplink;
    QVector<StatusEvent> Events; // newest first
    QString Problem;             // why figures are missing (the history is off), else empty
};

// One stored echo, for /api/history.
struct EchoRow {
    qint64 TimeMs = 0;
    bool Replied = false;
    double RoundTripMs = 0; // when replied
    int Ttl = 0;
};

// The echoes of one span (a minute or wider) added up, for /api/history's long ranges.
struct SummaryRow {
    qint64 TimeMs = 0; // the span's start
    qint64 Sent = 0;
    qint64 Received = 0;
    std::optional<double> MinMs, AvgMs, MaxMs; // none while nothing replied
};
