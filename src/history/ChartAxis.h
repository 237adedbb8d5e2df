#pragma once

#include <QString>
#include <QTimeZone>
#include <QVector>

// One labelled mark on a chart's axis.
struct ChartTick {
    double Value = 0; // ms of round trip, percent, or UTC ms since the epoch
    QString Label;
    // Time axes over more than one day: the date ("07 Mar"), on the first tick and on each
    // tick that starts a new day; else empty.
    QString Date;
};

// Round axis steps: 1-2-5 steps for round trips and percentages; for times the steps a clock
// reads in (1, 2, 5, 10, 15, 30 s or min; 1, 2, 3, 6, 12 h; 1, 2, 7 days), on whole local times.
class ChartAxis {
public:
    // The ticks 0, step, 2 step ... up to the first one at or above maxValue (the axis top,
    // never below minTop; 0 to 1 when there is nothing), at most maxTicks of them.
    static QVector<ChartTick> values(double maxValue, int maxTicks, double minTop = 0);
    // The ticks inside [fromMs, toMs], at most maxTicks, labelled in zone's time.
    static QVector<ChartTick> times(qint64 fromMs, qint64 toMs, int maxTicks,
                                    const QTimeZone& zone = QTimeZone::systemTimeZone());
    // The step times() uses for that span, in ms.
    static qint64 timeStepMs(qint64 spanMs, int maxTicks);
};
