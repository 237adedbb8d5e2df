#pragma once

#include "metrics/StatusReport.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The status page, rendered whole by the program: it needs no script. Each target with its
// state, since when, the last round trip, loss and availability per window and the chart;
// then the recent events. Every text from outside is escaped.
class StatusPageHtml {
public:
    struct Range {
        const char* Key;   // ?range= value
        const char* Label; // as shown
        qint64 Ms;
    };
    // The chart's ranges, which are also the windows of the figures.
    static const QVector<Range>& ranges();

    // The chart over the running session (shorter than the smallest range).
    static constexpr int kSession = -1;

    // chosen: the index of the chart's range in ranges(), or kSession.
    static QByteArray render(const StatusReport& report, int chosen);

    // The one style sheet, and its CSP source ('sha256-...').
    static const QByteArray& styleSheet();
    static const QByteArray& styleSource();

    static QByteArray time(qint64 ms);       // "2026-01-31 12:00:00 UTC"
    static QByteArray duration(qint64 ms);   // "3 d 2 h", "5 min 3 s"
    static QByteArray percent(double value); // at most three decimals, "99.987"
};
