#pragma once

#include "metrics/StatusReport.h"

#include <QByteArray>
#include <QString>

// The status page's latency and loss chart as inline SVG, one pixel column per chart column:
// the 10-90 % spread as smoke around the median, min to max fainter behind it, the median
// coloured by the column's loss, loss as bars on its own axis (right), outages and degraded
// periods as bands.
// Columns without a reply stay empty: no line is drawn across a gap.
class StatusChartSvg {
public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 250;
    static constexpr int kLeft = 56;   // room for the round-trip labels
    static constexpr int kRight = 44;  // room for the loss labels
    static constexpr int kTop = 22;    // room for the axes' units
    static constexpr int kBottom = 40; // room for the time labels and their zone
    static constexpr int plotWidth() { return kWidth - kLeft - kRight; }

    // label: what the chart shows, for its title (escaped here).
    static QByteArray render(const PageChart& series, const QString& label);

    // What the chart's marks mean, as HTML under it: the same scale and words as the window's.
    static QByteArray legend();
    // The chart's colours as style rules, from the scale both charts share.
    static QByteArray styleRules();

    // A round step for about `wanted` steps over span: 1, 2 or 5 times a power of ten.
    static double roundStep(double span, int wanted);
    // A time step (ms) from a fixed ladder (seconds to weeks) for about `wanted` steps.
    static qint64 timeStep(qint64 spanMs, int wanted);
};
