/*
 * Picks round tick positions for a chart's value and time axes and writes their labels. Both axes
 * first find the smallest round step that fits the wanted number of ticks, then place marks on
 * multiples of it. Time marks are counted from local midnights or from fixed day numbers, so they
 * stay put while the range slides.
 */
#include "history/ChartAxis.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// Must stay in ascending order: timeStepMs() takes the first step that fits.
constexpr qint64 kTimeSteps[] = {
    1 * kSecond, 2 * kSecond, 5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond, 1 * kMinute,
    2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, 1 * kHour,    2 * kHour,
    3 * kHour,   6 * kHour,   12 * kHour,   1 * kDay,     2 * kDay,     7 * kDay,     14 * kDay,
};

QDateTime at(qint64 ms, const QTimeZone& zone) {
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

QString dateText(const QDate& d) {
    return d.toString(QStringLiteral("dd MMM"));
}

// Local midnight of d, in UTC ms.
qint64 midnight(const QDate& d, const QTimeZone& zone) {
    return QDateTime(d, QTime(0, 0), zone).toMSecsSinceEpoch();
}

} // namespace

QVector<ChartTick> ChartAxis::values(double maxValue, int maxTicks, double minTop) {
    const double top = maxValue > 0 ? std::max(maxValue, minTop) : std::max(minTop, 1.0);
    const int intervals = std::max(maxTicks - 1, 1);
    // The smallest 1-2-5 step that reaches the top in `intervals` steps.
    double magnitude = std::pow(10.0, std::floor(std::log10(top / intervals)));
    double step = magnitude;
    // Steps go 1, 2, 5, 10 times the magnitude. For top 230 and 5 ticks: 10, 20 and 50 need more
    // than 4 intervals, 100 needs 3, so the ticks are 0 to 300. The 1e-9 keeps rounding noise from
    // adding an interval.
    for (int i = 0; i < 4 && std::ceil(top / step - 1e-9) > intervals; ++i) {
        const double m = step / magnitude;
        step = m < 1.5 ? 2 * magnitude : m < 3 ? 5 * magnitude : (magnitude *= 10);
    }
    const int steps = std::max(1, int(std::ceil(top / step - 1e-9)));
    // Just enough decimals to tell the ticks apart: step 0.5 gives 1, step 0.02 gives 2.
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    QVector<ChartTick> ticks;
    for (int i = 0; i <= steps; ++i) {
        const double v = i * step;
        ticks.append({v, QString::number(v, 'f', decimals), {}});
    }
    return ticks;
}

qint64 ChartAxis::timeStepMs(qint64 spanMs, int maxTicks) {
    const qint64 intervals = std::max(maxTicks - 1, 1);
    for (qint64 step : kTimeSteps)
        if (spanMs / step <= intervals)
            return step;
    // Past the table the step is whole weeks, rounded up: 100 days in 4 intervals is 25 days each,
    // so 4 weeks.
    const qint64 weeks = (spanMs / intervals + 7 * kDay - 1) / (7 * kDay);
    return weeks * 7 * kDay;
}

QVector<ChartTick> ChartAxis::times(qint64 fromMs, qint64 toMs, int maxTicks,
                                    const QTimeZone& zone) {
    QVector<ChartTick> ticks;
    if (toMs <= fromMs)
        return ticks;
    const qint64 step = timeStepMs(toMs - fromMs, maxTicks);
    const QDate firstDay = at(fromMs, zone).date();
    // The end counts as exclusive here, so a range ending exactly at midnight is still one day.
    const bool days = firstDay != at(toMs - 1, zone).date();

    QVector<qint64> marks;
    if (step < kDay) {
        // Whole local times: steps counted from the local midnight before the range, so a
        // 3 h step gives 00:00, 03:00 ... on each day.
        for (QDate d = firstDay.addDays(-1); midnight(d, zone) <= toMs; d = d.addDays(1)) {
            // The end is the next local midnight, not 24 h later, so a clock change shifts the
            // marks of its own day alone.
            const qint64 start = midnight(d, zone), end = midnight(d.addDays(1), zone);
            // Rounded up to the first mark in the range: from 04:00 with a 3 h step, skip is 2 and
            // the first mark 06:00.
            const qint64 skip = fromMs > start ? (fromMs - start + step - 1) / step : 0;
            for (qint64 t = start + skip * step; t < end && t <= toMs; t += step)
                marks.append(t);
        }
    } else {
        const qint64 n = step / kDay;
        for (QDate d = firstDay; midnight(d, zone) <= toMs; d = d.addDays(1)) {
            // Weeks start on Mondays; other steps count days since a fixed day.
            const bool on = n % 7 == 0 ? d.dayOfWeek() == 1 && (d.toJulianDay() / 7) % (n / 7) == 0
                                       : d.toJulianDay() % n == 0;
            const qint64 t = midnight(d, zone);
            if (on && t >= fromMs)
                marks.append(t);
        }
    }

    const QString format = step < kMinute ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    QDate previous;
    for (qint64 t : marks) {
        const QDateTime local = at(t, zone);
        ChartTick tick{double(t), {}, {}};
        if (step >= kDay) {
            tick.Label = dateText(local.date());
        } else {
            tick.Label = local.toString(format);
            if (days && local.date() != previous)
                tick.Date = dateText(local.date());
        }
        previous = local.date();
        ticks.append(tick);
    }
    return ticks;
}
