/*
 * Draws a PageChart as one SVG string and supplies the style rules and legend that go with it.
 * render() first fixes the two scales, time to x and milliseconds to y, then writes elements from
 * back to front: bands, grid and labels, then the data paths. Ticks come from the chart data when
 * it has them, otherwise roundStep() and timeStep() choose them. The class names written by
 * render() and legend() are the ones styleRules() colours, so the three must change together.
 */
#include "metrics/StatusChartSvg.h"

#include "metrics/HtmlText.h"
#include "platform/ChartStyle.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
// Every time on the page is in UTC.
constexpr char kTimeZone[] = "UTC";

// Keeps the SVG short: 12.04 becomes "12.0" and then "12", while 12.5 stays. With one decimal,
// ".0" can stand only at the end, so the replacement cannot damage other digits.
QByteArray num(double v) {
    return QByteArray::number(v, 'f', 1).replace(".0", "");
}

// Round-trip labels: no more decimals than the step needs.
QByteArray msLabel(double v, double step) {
    // A step of 0.5 gives 1 decimal and 0.05 gives 2, with 3 as the limit. The small subtraction
    // keeps a step of 0.1 at 1 decimal should its logarithm come out slightly past -1.
    const int decimals = step >= 1 ? 0 : std::min(3, int(std::ceil(-std::log10(step) - 1e-9)));
    return QByteArray::number(v, 'f', decimals);
}

// The column's class on the scale both charts share.
int lossClass(const PageChartColumn& c) {
    // A column with nothing sent would divide by zero below, so it shares class 0 with lossless
    // ones. 3 lost of 60 sent goes on as 5 percent.
    if (c.Sent <= 0 || c.Lost <= 0)
        return 0;
    return ChartStyle::lossClass(100.0 * double(c.Lost) / double(c.Sent));
}

QByteArray hex(quint32 rgb) {
    // The extra bit above the colour forces seven digits, and mid(1) drops the leading 1, so
    // leading zeros survive: 0x0000ff becomes 10000ff, then 0000ff. The colour must fit in 24
    // bits.
    return '#' + QByteArray::number(rgb | 0x1000000, 16).mid(1);
}

QByteArray opacity(int alpha) {
    return QByteArray::number(alpha / 255.0, 'f', 2);
}

} // namespace

double StatusChartSvg::roundStep(double span, int wanted) {
    // Written as a negation so that NaN is caught along with zero and negative spans.
    if (!(span > 0) || wanted < 1)
        return 1;
    const double raw = span / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Takes the first round step not below the raw one, so there may be fewer steps than wanted:
    // 87 over 4 is 21.75, which passes 10 and 20 and gives 50. The tolerance stops a rounding
    // error from pushing an exact 20 up to 50.
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power * 1.0000001)
            return m * power;
    return 10 * power;
}

qint64 StatusChartSvg::timeStep(qint64 spanMs, int wanted) {
    static constexpr std::array<qint64, 17> kLadder = {
        10000,        30000,        kMinute,  2 * kMinute, 5 * kMinute, 10 * kMinute,
        15 * kMinute, 30 * kMinute, kHour,    2 * kHour,   3 * kHour,   6 * kHour,
        12 * kHour,   kDay,         2 * kDay, 7 * kDay,    14 * kDay};
    // The division drops the remainder, and the first step that fits wins. For six steps, one hour
    // gives 10 minutes (6), and 24 hours gives 6 hours, since 3 hours would make 8.
    for (const qint64 step : kLadder)
        if (spanMs / step <= wanted)
            return step;
    // Spans too long for the ladder get its largest step and so more labels than wanted.
    return kLadder.back();
}

QByteArray StatusChartSvg::render(const PageChart& s, const QString& label) {
    const int n = int(s.Columns.size());
    const double plotW = plotWidth();
    const double plotH = kHeight - kTop - kBottom;
    const double bottom = kTop + plotH;
    // At least 1 ms, because xOfTime divides by it.
    const qint64 span = std::max<qint64>(1, s.ToMs - s.FromMs);
    const auto xOfTime = [&](qint64 t) { return kLeft + plotW * double(t - s.FromMs) / span; };
    const double colW = plotW / std::max(1, n);
    const auto xOfColumn = [&](int i) { return kLeft + colW * (i + 0.5); };

    // Round-trip steps: the chart data's, else 1-2-5 steps of our own.
    double top = 0;
    for (const PageChartColumn& c : s.Columns)
        if (c.MaxMs)
            top = std::max(top, *c.MaxMs);
    QVector<PageChart::Tick> yTicks = s.RoundTripTicks;
    if (yTicks.isEmpty()) {
        // With a highest value of 87 the step is 50 and the axis ends at 100, giving ticks 0, 50
        // and 100. With no replies a top of 1 stands in, giving ticks 0 and 0.5.
        const double step = roundStep(top > 0 ? top : 1, 4);
        const double axisTop = std::max(step, std::ceil(top / step - 1e-9) * step);
        // The half step of slack keeps the last tick when repeated addition has left v slightly
        // above axisTop.
        for (double v = 0; v <= axisTop + step / 2; v += step)
            yTicks.append({v, QString::fromLatin1(msLabel(v, step))});
    }
    // The last tick sets the top of the axis, so supplied ticks must be in ascending order. The
    // floor avoids dividing by zero in y(), which also draws values above the top at the plot's
    // upper edge.
    top = std::max(yTicks.last().Value, 1e-9);
    const auto y = [&](double ms) { return bottom - plotH * std::min(ms, top) / top; };

    QByteArray out;
    out.reserve(64 * 1024);
    const QByteArray title = HtmlText::escape(label);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" role=\"img\" width=\"" +
           QByteArray::number(kWidth) + "\" height=\"" + QByteArray::number(kHeight) +
           "\" viewBox=\"0 0 " + QByteArray::number(kWidth) + ' ' + QByteArray::number(kHeight) +
           "\" aria-label=\"" + title + "\"><title>" + title + "</title>";
    out += "<rect class=\"plot\" x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" +
           num(plotW) + "\" height=\"" + num(plotH) + "\"/>";

    // Degraded periods, then outages over them, behind everything: at least two pixels wide
    // (kept inside the plot), so a short one shows on a month's chart.
    const auto bands = [&](const QVector<PageChart::Span>& spans, const char* cls) {
        for (const PageChart::Span& d : spans) {
            double x0 = std::max<double>(kLeft, xOfTime(d.FromMs));
            const double x1 = std::min<double>(kLeft + plotW, xOfTime(d.ToMs));
            // After clamping, a band wholly left or right of the plot has its end before its start
            // and is dropped here, before the minimum width could make it visible.
            if (x1 < x0 || d.ToMs < d.FromMs)
                continue;
            const double w = std::max(ChartStyle::kMinBandPixels, x1 - x0);
            // Widening near the right edge moves the start left instead of overrunning. The plot
            // ends at 716, so with a two-pixel minimum a band from 715.5 starts at 714.
            x0 = std::min(x0, kLeft + plotW - w);
            out += QByteArray("<rect class=\"") + cls + "\" x=\"" + num(x0) + "\" y=\"" +
                   num(kTop) + "\" width=\"" + num(w) + "\" height=\"" + num(plotH) + "\"/>";
        }
    };
    bands(s.Degradeds, "degraded");
    bands(s.Downs, "down");

    // Grid and labels: round trips on the left, loss 0-100 % on the right.
    for (const PageChart::Tick& t : yTicks) {
        const QByteArray yy = num(y(t.Value));
        out += "<line class=\"grid\" x1=\"" + num(kLeft) + "\" x2=\"" + num(kLeft + plotW) +
               "\" y1=\"" + yy + "\" y2=\"" + yy + "\"/><text class=\"yl\" x=\"" + num(kLeft - 4) +
               "\" y=\"" + num(y(t.Value) + 4) + "\">" + HtmlText::escape(t.Label) + "</text>";
    }
    out += "<text class=\"unit\" x=\"" + num(kLeft) + "\" y=\"" + num(kTop - 8) +
           "\">round trip, ms</text><text class=\"unit end\" x=\"" + num(kLeft + plotW) +
           "\" y=\"" + num(kTop - 8) + "\">loss</text>";
    // The plot is 188 high with its bottom at 210, so the 50 % label has its baseline at 210 - 94
    // + 4 = 120. The 4 lowers the text to centre it on its level.
    for (int pct = 0; pct <= 100; pct += 50)
        out += "<text class=\"ll\" x=\"" + num(kLeft + plotW + 4) + "\" y=\"" +
               num(bottom - plotH * pct / 100.0 + 4) + "\">" + QByteArray::number(pct) + "%</text>";

    // Time labels on round steps (the chart data's, else our own), with the date when the
    // range spans days.
    QVector<PageChart::Tick> xTicks = s.TimeTicks;
    if (xTicks.isEmpty()) {
        const qint64 step = timeStep(span, 6);
        // The second test catches a short range that crosses midnight UTC, where times alone would
        // be ambiguous.
        const bool withDate =
            span > kDay || QDateTime::fromMSecsSinceEpoch(s.FromMs, Qt::UTC).date() !=
                               QDateTime::fromMSecsSinceEpoch(s.ToMs, Qt::UTC).date();
        const QString format = step >= kDay     ? QStringLiteral("MMM d")
                               : withDate       ? QStringLiteral("MMM d HH:mm")
                               : step < kMinute ? QStringLiteral("HH:mm:ss")
                                                : QStringLiteral("HH:mm");
        // Starts at the first multiple of step at or after FromMs: from 10:07 with a 10-minute
        // step, that is 10:10. Multiples count from the epoch, so weekly steps fall on Thursdays.
        // The C locale keeps month names in English whatever the system language.
        for (qint64 t = (s.FromMs + step - 1) / step * step; t < s.ToMs; t += step)
            xTicks.append({double(t), QLocale::c().toString(
                                          QDateTime::fromMSecsSinceEpoch(t, Qt::UTC), format)});
    }
    for (const PageChart::Tick& t : xTicks) {
        const QByteArray xx = num(xOfTime(qint64(t.Value)));
        out += "<line class=\"grid\" x1=\"" + xx + "\" x2=\"" + xx + "\" y1=\"" + num(kTop) +
               "\" y2=\"" + num(bottom) + "\"/><text class=\"xl\" x=\"" + xx + "\" y=\"" +
               num(bottom + 16) + "\">" + HtmlText::escape(t.Label) + "</text>";
    }
    // The zone below the times in the left margin, as the window draws it.
    out += "<text class=\"yl\" x=\"" + num(kLeft - 4) + "\" y=\"" + num(bottom + 30) + "\">" +
           kTimeZone + "</text>";

    // One path per layer, a short stroke per column: small for a month of columns.
    QByteArray range, smoke, loss;
    // A path has a single stroke colour, so the median needs one path for each loss class.
    QByteArray median[ChartStyle::kLossClasses];
    int lastReplied = -1;
    for (int i = 0; i < n; ++i) {
        const PageChartColumn& c = s.Columns[i];
        const QByteArray xx = num(xOfColumn(i));
        // Smaller y is higher up. When both values are equal the stroke would have no length and
        // not show, so it is made at least one unit tall; the spread below does the same.
        if (c.MinMs && c.MaxMs)
            range += 'M' + xx + ' ' + num(y(*c.MinMs)) + 'V' +
                     num(std::min(y(*c.MaxMs), y(*c.MinMs) - 1));
        if (c.LowMs && c.HighMs)
            smoke += 'M' + xx + ' ' + num(y(*c.LowMs)) + 'V' +
                     num(std::min(y(*c.HighMs), y(*c.LowMs) - 1));
        if (c.MedianMs) {
            // Its own width, joined to the previous replied column only across no gap.
            const int which = lossClass(c);
            const QByteArray left = num(xOfColumn(i) - colW / 2);
            // The join runs from the previous replied column's right edge to this one's left edge,
            // in this column's colour. For neighbouring columns the two edges meet, so the join is
            // vertical. lastReplied is set only for columns with a median, so the dereference
            // finds a value.
            if (c.JoinedToPrevious && lastReplied >= 0)
                median[which] += 'M' + num(xOfColumn(lastReplied) + colW / 2) + ' ' +
                                 num(y(*s.Columns[lastReplied].MedianMs)) + 'L' + left + ' ' +
                                 num(y(*c.MedianMs));
            else
                median[which] += 'M' + left + ' ' + num(y(*c.MedianMs));
            median[which] += 'h' + num(std::max(1.0, colW));
            lastReplied = i;
        }
        // The bar rises from the bottom by its share of the plot height: 3 lost of 60 is 9.4 of
        // 188.
        if (c.Sent > 0 && c.Lost > 0)
            loss += 'M' + xx + ' ' + num(bottom) + 'V' +
                    num(bottom - plotH * double(c.Lost) / double(c.Sent));
    }
    const QByteArray width = num(std::max(1.0, colW));
    // SVG paints in document order, so the spread covers the fainter range, and the median comes
    // last to stay visible over the loss bars.
    if (!range.isEmpty())
        out += "<path class=\"range\" stroke-width=\"" + width + "\" d=\"" + range + "\"/>";
    if (!smoke.isEmpty())
        out += "<path class=\"smoke\" stroke-width=\"" + width + "\" d=\"" + smoke + "\"/>";
    if (!loss.isEmpty())
        out += "<path class=\"loss\" stroke-width=\"" + width + "\" d=\"" + loss + "\"/>";
    for (int k = 0; k < ChartStyle::kLossClasses; ++k)
        if (!median[k].isEmpty())
            out +=
                "<path class=\"median l" + QByteArray::number(k) + "\" d=\"" + median[k] + "\"/>";
    out += "</svg>";
    return out;
}

QByteArray StatusChartSvg::styleRules() {
    QByteArray css;
    // The chart needs a stroke colour and the legend's HTML a background, so both rules are built
    // from the same constant.
    for (int k = 0; k < ChartStyle::kLossClasses; ++k)
        css += ".chart .l" + QByteArray::number(k) + "{stroke:" + hex(ChartStyle::kLossColours[k]) +
               "}.key .l" + QByteArray::number(k) +
               "{background:" + hex(ChartStyle::kLossColours[k]) + "}";
    css += ".chart .down{fill:" + hex(ChartStyle::kDownColour) +
           ";fill-opacity:" + opacity(ChartStyle::kDownAlpha) +
           "}.chart .degraded{fill:" + hex(ChartStyle::kDegradedColour) +
           ";fill-opacity:" + opacity(ChartStyle::kDegradedAlpha) + "}";
    // An HTML background has no fill-opacity, so the legend swatches use opacity with the same
    // alpha.
    css += ".key .down{background:" + hex(ChartStyle::kDownColour) +
           ";opacity:" + opacity(ChartStyle::kDownAlpha) +
           "}.key .degraded{background:" + hex(ChartStyle::kDegradedColour) +
           ";opacity:" + opacity(ChartStyle::kDegradedAlpha) + "}";
    return css;
}

QByteArray StatusChartSvg::legend() {
    // The text is inserted as it is, so a name that may hold markup must be escaped by the caller,
    // as the loop below does.
    const auto item = [](const QByteArray& cls, const QByteArray& text) {
        return "<span class=\"item\"><i class=\"" + cls + "\"></i>" + text + "</span> ";
    };
    QByteArray out = "<p class=\"key\">median, loss: ";
    for (int k = 0; k < ChartStyle::kLossClasses; ++k)
        out += item("l" + QByteArray::number(k),
                    HtmlText::escape(QString::fromUtf8(ChartStyle::kLossClassNames[k])));
    out += item("down", ChartStyle::kDownName) + item("degraded", ChartStyle::kDegradedName);
    return out + "</p>";
}
