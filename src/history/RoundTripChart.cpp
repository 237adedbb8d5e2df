/*
 * Turns chart columns and link periods into a painted chart and turns mouse positions back into
 * times. setData and resizeEvent both run layoutAxes, which fixes the plot rectangles, the ticks
 * and the vertical scale. Painting, hover and zoom then share those through xOf, yOf and timeAt,
 * so what is drawn and what is reported under the mouse agree. A drag or right click changes no
 * data here: it is announced by a signal, and the view changes when setData is called again.
 */
#include "history/RoundTripChart.h"

#include "history/HistoryTexts.h"
#include "platform/ChartStyle.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace T = HistoryTexts;

namespace {

// Side of a legend square, in pixels.
constexpr int kSwatch = 10;
// Shortest drag, in pixels, that zooms; anything less is taken as a click.
constexpr int kMinDrag = 4;
// Columns either side of an empty one the hover looks at when zoomed out.
constexpr int kHoverReach = 2;

// Unpacks a 0xRRGGBB value; the opacity is passed separately because the same colour is used at
// several strengths.
QColor rgb(quint32 c, int alpha = 255) {
    return QColor(int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff), alpha);
}

// Local time with its zone abbreviation, which tells apart the two passes of an hour repeated when
// daylight saving ends.
QString timeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd-MM-yy HH:mm:ss t"));
}

// Six significant digits without trailing zeros: 12.3456789 becomes 12.3457, 1.5 stays 1.5.
QString msText(double ms) {
    return QString::number(ms, 'g', 6);
}

} // namespace

RoundTripChart::RoundTripChart(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events arrive only while a button is held, and the hover text would
    // not follow the mouse.
    setMouseTracking(true);
    setMinimumSize(320, 220);
    // Qt then skips clearing the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    layoutAxes();
}

// The data is stored first because clipping uses its span, and the layout comes last because the
// scale and tick labels depend on the data.
void RoundTripChart::setData(const ChartColumns& data, const QVector<LinkPeriods::Period>& downs,
                             const QVector<LinkPeriods::Period>& degradeds) {
    Data = data;
    Downs = LinkPeriods::clip(downs, Data.FromMs, Data.endMs());
    Degradeds = LinkPeriods::clip(degradeds, Data.FromMs, Data.endMs());
    layoutAxes();
    update();
}

// The floor of 50 matches the smallest plot width layoutAxes allows.
int RoundTripChart::columns() const {
    return std::max(Plot.width(), 50);
}

void RoundTripChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutAxes();
}

// Works top to bottom, then left to right: the plot's height decides the round-trip ticks, their
// labels decide the left margin, and the margin decides the plot's width and the number of time
// ticks. It has to run again whenever the data or the widget's size changes.
void RoundTripChart::layoutAxes() {
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height();
    const int top = line + 8;        // the legend
    const int bottom = 2 * line + 6; // times and dates
    // With a line height of 16 and a widget 300 high: top 24, bottom 38, area 238, loss plot 47,
    // gap 12, which leaves 179 for the round trips. The minimums keep the sizes positive in a very
    // small widget.
    const int area = std::max(height() - top - bottom, 60);
    const int lossHeight = std::max(36, area / 5);
    const int gap = line / 2 + 4;
    const int plotHeight = std::max(area - lossHeight - gap, 20);

    // The scale follows the upper edge of the darker band and the median, not the maximum, so one
    // extreme reply doesn't flatten the rest. Values above the scale are drawn at the top edge by
    // yOf.
    double top90 = 0;
    for (const ChartColumn& c : Data.Columns)
        if (c.replied())
            top90 = std::max({top90, c.HighMs, c.MedianMs});
    // Allows two line heights a label: a plot 179 high with lines of 16 asks for 5 ticks.
    const int yTicks = std::clamp(plotHeight / (2 * line), 2, 9);
    RoundTripTicks = ChartAxis::values(top90 * 1.1, yTicks);
    // Taking the last tick as the scale's top puts it exactly on the plot's upper edge.
    TopMs = RoundTripTicks.last().Value;
    LossTicks = ChartAxis::values(100, 3, 100);

    // The zone at the span's end, as the window's "From ... to ..." line names it.
    ZoneText = QDateTime::fromMSecsSinceEpoch(Data.endMs()).timeZoneAbbreviation();
    // The margin must fit the widest text drawn in it: the loss labels, the zone and the
    // round-trip labels.
    int labelWidth =
        std::max(fm.horizontalAdvance(QStringLiteral("100 %")), fm.horizontalAdvance(ZoneText));
    for (const ChartTick& t : RoundTripTicks)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(t.Label));
    const int left = labelWidth + 10;
    const int plotWidth = std::max(width() - left - 14, 50);
    Plot = QRect(left, top, plotWidth, plotHeight);
    LossPlot = QRect(left, top + plotHeight + gap, plotWidth, lossHeight);

    const int xTicks =
        std::max(2, plotWidth / (fm.horizontalAdvance(QStringLiteral("00:00:00")) + 24));
    TimeTicks = ChartAxis::times(Data.FromMs, Data.endMs(), xTicks);
}

// The span's start maps to the plot's left edge and its end to one pixel past the last. With left
// 50, width 600 and a span of 3600000 ms, 1800000 ms in lands on 350. The result isn't clamped, so
// times outside the span fall outside the plot. The minimum span of 1 ms avoids dividing by zero
// when there is no data.
double RoundTripChart::xOf(qint64 ms) const {
    const double span = double(std::max<qint64>(Data.endMs() - Data.FromMs, 1));
    return Plot.left() + double(ms - Data.FromMs) * Plot.width() / span;
}

// Pixel rows grow downwards, so the value is taken off the bottom. The height less one makes 0 and
// TopMs land on the last and first rows inside the plot.
double RoundTripChart::yOf(double roundTripMs) const {
    const double v = std::clamp(roundTripMs / TopMs, 0.0, 1.0);
    return Plot.bottom() - v * (Plot.height() - 1);
}

// Inverse of xOf, also unclamped. Rounding down instead of toward zero keeps positions left of the
// plot consistent with those inside it.
qint64 RoundTripChart::timeAt(double x) const {
    const double span = double(std::max<qint64>(Data.endMs() - Data.FromMs, 1));
    return Data.FromMs + qint64(std::floor((x - Plot.left()) * span / Plot.width()));
}

QPointF RoundTripChart::positionOf(qint64 ms, double roundTripMs) const {
    return {xOf(ms), yOf(roundTripMs)};
}

QPointF RoundTripChart::lossPositionOf(qint64 ms, double percent) const {
    return {xOf(ms),
            LossPlot.bottom() - std::clamp(percent, 0.0, 100.0) / 100.0 * (LossPlot.height() - 1)};
}

// Later layers cover earlier ones: backgrounds, grid and labels, legend, period bands, spread,
// median, loss, frames, and the drag selection on top.
void RoundTripChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.fillRect(Plot, pal.color(QPalette::Base));
    p.fillRect(LossPlot, pal.color(QPalette::Base));
    const QFontMetrics fm = fontMetrics();
    const QColor text = pal.color(QPalette::WindowText);
    QColor grid = text;
    grid.setAlpha(40);

    // Grids and axis labels.
    p.setPen(grid);
    for (const ChartTick& t : RoundTripTicks) {
        const int y = int(yOf(t.Value));
        p.drawLine(Plot.left(), y, Plot.right(), y);
    }
    for (const ChartTick& t : LossTicks) {
        // Just the y is used here, so the time passed doesn't matter.
        const int y = int(lossPositionOf(0, t.Value).y());
        p.drawLine(LossPlot.left(), y, LossPlot.right(), y);
    }
    for (const ChartTick& t : TimeTicks) {
        const int x = int(xOf(qint64(t.Value)));
        p.drawLine(x, Plot.top(), x, Plot.bottom());
        p.drawLine(x, LossPlot.top(), x, LossPlot.bottom());
    }
    p.setPen(text);
    for (const ChartTick& t : RoundTripTicks) {
        const int y = int(yOf(t.Value));
        p.drawText(QRect(0, y - fm.height() / 2, Plot.left() - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, t.Label);
    }
    for (const ChartTick& t : LossTicks) {
        const int y = int(lossPositionOf(0, t.Value).y());
        p.drawText(QRect(0, y - fm.height() / 2, LossPlot.left() - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, t.Label + QStringLiteral(" %"));
    }
    // Time labels centred on their tick, kept inside the widget.
    const int timeY = LossPlot.bottom() + fm.height() / 2 + 2;
    // The outer max keeps the clamp's upper limit from falling below its lower one, which
    // std::clamp doesn't allow, when a label is wider than the room left. In a widget 320 wide, a
    // label of 60 centred on 310 would start at 280 and is moved to 260.
    auto centred = [&](int x, int y, const QString& s, int minLeft) {
        const int w = fm.horizontalAdvance(s) + 4;
        const int left = std::clamp(x - w / 2, minLeft, std::max(width() - w, minLeft));
        p.drawText(QRect(left, y, w, fm.height()), Qt::AlignCenter, s);
    };
    // The zone below the times in the left margin, where the first date keeps clear of it.
    const int zoneRight = LossPlot.left() - 6;
    p.drawText(QRect(0, timeY + fm.height(), zoneRight, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, ZoneText);
    for (const ChartTick& t : TimeTicks) {
        const int x = int(xOf(qint64(t.Value)));
        centred(x, timeY, t.Label, 0);
        if (!t.Date.isEmpty())
            centred(x, timeY + fm.height(), t.Date, zoneRight);
    }

    // The legend: the axis' title, then what each mark means.
    int lx = 0;
    const int ly = 4;
    // Both legend helpers draw at lx and move it on, so the order of the calls is the order on
    // screen.
    auto legendText = [&](const QString& s) {
        p.setPen(text);
        p.drawText(QRect(lx, ly, fm.horizontalAdvance(s) + 2, fm.height()), Qt::AlignVCenter, s);
        lx += fm.horizontalAdvance(s) + 10;
    };
    auto swatch = [&](const QColor& c) {
        p.fillRect(lx, ly + (fm.height() - kSwatch) / 2, kSwatch, kSwatch, c);
        lx += kSwatch + 3;
    };
    legendText(QLatin1String(T::kRoundTripAxis));
    lx += 6;
    swatch(rgb(ChartStyle::kSpreadColour, 70));
    legendText(QLatin1String(T::kLegendMinMax));
    swatch(rgb(ChartStyle::kSpreadColour, 150));
    legendText(QLatin1String(T::kLegendTenNinety));
    legendText(QLatin1String(T::kLegendMedian));
    // legendText leaves 10 pixels behind it; taking back 4 sets the entries that follow closer
    // together.
    lx -= 4;
    // Colours and class names are read with the same index, so the two arrays must keep the same
    // order and length.
    for (size_t i = 0; i < std::size(ChartStyle::kLossColours); ++i) {
        swatch(rgb(ChartStyle::kLossColours[i]));
        legendText(QString::fromUtf8(ChartStyle::kLossClassNames[i]));
        lx -= 4;
    }
    lx += 10;
    swatch(rgb(ChartStyle::kDownColour, ChartStyle::kDownAlpha));
    legendText(QLatin1String(ChartStyle::kDownName));
    lx -= 4;
    swatch(rgb(ChartStyle::kDegradedColour, ChartStyle::kDegradedAlpha));
    legendText(QLatin1String(ChartStyle::kDegradedName));

    // Degraded, then down periods over them, at least a column and two pixels wide so a short
    // one still shows on a month's chart.
    p.setClipRect(Plot);
    // Treating no columns as one avoids a division by zero. A widened band near the end can reach
    // past the plot, where the clip cuts it.
    const double columnWidth = double(Plot.width()) / std::max<qsizetype>(Data.Columns.size(), 1);
    const auto bands = [&](const QVector<LinkPeriods::Period>& periods, const QColor& colour) {
        for (const LinkPeriods::Period& d : periods) {
            const double x0 = xOf(d.FromMs);
            const double x1 =
                std::max(xOf(d.ToMs), x0 + std::max(columnWidth, ChartStyle::kMinBandPixels));
            p.fillRect(QRectF(x0, Plot.top(), x1 - x0, Plot.height()), colour);
        }
    };
    bands(Degradeds, rgb(ChartStyle::kDegradedColour, ChartStyle::kDegradedAlpha));
    bands(Downs, rgb(ChartStyle::kDownColour, ChartStyle::kDownAlpha));

    // The spread of each column, then its median over it.
    const QColor outer = rgb(ChartStyle::kSpreadColour, 70);
    const QColor inner = rgb(ChartStyle::kSpreadColour, 150);
    // Both edges are rounded down alike, so a column ends on the pixel where the next one starts,
    // leaving neither a gap nor an overlap. A column narrower than a pixel still gets one.
    auto columnSpan = [&](const ChartColumn& c) {
        const int x0 = int(std::floor(xOf(c.FromMs)));
        const int x1 = std::max(x0 + 1, int(std::floor(xOf(c.FromMs + Data.ColumnMs))));
        return std::pair{x0, x1};
    };
    for (const ChartColumn& c : Data.Columns) {
        if (!c.replied())
            continue;
        const auto [x0, x1] = columnSpan(c);
        // The maximum has the smaller y, so the rectangle starts there. The added 1 includes the
        // lower row and keeps a band visible when both values fall on the same pixel.
        const int maxY = int(yOf(c.MaxMs)), minY = int(yOf(c.MinMs));
        p.fillRect(x0, maxY, x1 - x0, minY - maxY + 1, outer);
        const int highY = int(yOf(c.HighMs)), lowY = int(yOf(c.LowMs));
        p.fillRect(x0, highY, x1 - x0, lowY - highY + 1, inner);
    }
    // Index of the last column that had replies, or -1 before the first; columns without replies
    // leave it alone, so joined() is asked about the two replied columns either side of a gap.
    int previous = -1;
    QPointF previousPoint;
    for (int i = 0; i < Data.Columns.size(); ++i) {
        const ChartColumn& c = Data.Columns[i];
        if (!c.replied())
            continue;
        const QColor colour = rgb(ChartStyle::kLossColours[ChartStyle::lossClass(c.lossPercent())]);
        // Flat caps keep the two-pixel line from running past the column's edges.
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::FlatCap));
        const auto [x0, x1] = columnSpan(c);
        const double y = std::round(yOf(c.MedianMs));
        const QPointF point((x0 + x1) / 2.0, y);
        // The connecting line takes the colour of the column it leads to. Where the data says the
        // two aren't joined, the gap stays open.
        if (previous >= 0 && Data.joined(previous, i))
            p.drawLine(previousPoint, point);
        // The median's own stroke is at least two pixels wide, so a lone column can still be seen.
        p.drawLine(QPointF(x0, y), QPointF(std::max(x1, x0 + 2), y));
        previous = i;
        previousPoint = point;
    }

    // Loss on its own axis; zoomed in, a lost echo's bar spans its interval.
    p.setClipRect(LossPlot);

    for (const ChartColumn& c : Data.Columns) {
        if (c.Lost == 0)
            continue;
        auto [x0, x1] = columnSpan(c);
        // With a single echo in the column, that echo is the lost one. At an interval of 1000 ms
        // and 200 ms a column, its bar runs on over about five columns instead of one.
        if (c.Echoes == 1)
            x1 = std::max(x1, int(std::floor(xOf(c.FirstMs + Data.IntervalMs))) + 1);
        const int y = int(lossPositionOf(0, c.lossPercent()).y());
        p.fillRect(x0, y, x1 - x0, LossPlot.bottom() - y + 1, rgb(ChartStyle::kLostColour));
    }
    // The frames and the drag selection must not be clipped to the loss plot: the selection spans
    // both plots and the gap between them.
    p.setClipping(false);

    p.setPen(grid);
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline drawn by drawRect extends one pixel beyond the rectangle's width and
    // height, so it is shrunk to stay inside the plot.
    p.drawRect(Plot.adjusted(0, 0, -1, -1));
    p.drawRect(LossPlot.adjusted(0, 0, -1, -1));
    if (DragFrom >= 0 && DragTo >= 0) {
        QColor band = pal.color(QPalette::Highlight);
        band.setAlpha(60);
        const int a = std::min(DragFrom, DragTo), b = std::max(DragFrom, DragTo);
        p.fillRect(QRect(a, Plot.top(), b - a, LossPlot.bottom() - Plot.top()), band);
    }
}

// The index must be valid; valueTextAt checks it first. The arguments fill the text's placeholders
// in ascending order, so their sequence here has to match the wording.
QString RoundTripChart::columnText(int index) const {
    const ChartColumn& c = Data.Columns[index];
    QString s = QString::fromLatin1(T::kHoverColumn)
                    .arg(timeText(c.FromMs), timeText(c.FromMs + Data.ColumnMs))
                    .arg(c.Echoes)
                    .arg(c.Lost)
                    .arg(QString::number(c.lossPercent(), 'f', 1));
    // The spread has meaning only with replies, so a column that lost everything shows its counts
    // alone.
    if (c.replied())
        s += QString::fromLatin1(T::kHoverSpread)
                 .arg(msText(c.MedianMs), msText(c.LowMs), msText(c.HighMs), msText(c.MinMs),
                      msText(c.MaxMs));
    return s;
}

// Describes a single echo when zoomed in, otherwise a column, then adds the link's state at that
// moment. Half a pixel is added to aim at the pixel's middle rather than its edge, where rounding
// could pick the neighbouring column.
QString RoundTripChart::valueTextAt(QPoint pos) const {
    const qint64 at = timeAt(pos.x() + 0.5);
    QString text;
    // Zoomed in far enough for an echo or less a column: the nearest echo, unless monitoring
    // paused there.
    const ChartEcho* echo = Data.EchoesKept && Data.Echoes.size() <= Data.Columns.size()
                                ? Data.nearestEcho(at)
                                : nullptr;
    // How far an echo may be from the mouse and still be named: with an interval of 1000 ms and
    // 200 ms a column, the larger of 1500 and 400, so 1500 ms. Farther away the text falls back to
    // the columns.
    const qint64 reach = std::max(Data.IntervalMs * 3 / 2, Data.ColumnMs * kHoverReach);
    if (echo && std::abs(echo->TimeMs - at) <= reach) {
        text = echo->Replied ? QString::fromLatin1(T::kHoverEcho)
                                   .arg(timeText(echo->TimeMs), msText(echo->RoundTripMs))
                             : QString::fromLatin1(T::kHoverNoEcho).arg(timeText(echo->TimeMs));
    } else {
        const int index = Data.columnAt(at);
        int best = -1;
        // Searches outwards and takes the left side first: from column 10 it tries 10, 9, 11, 8,
        // 12. A negative index skips the search and gives the "nothing" text.
        for (int d = 0; index >= 0 && d <= kHoverReach && best < 0; ++d)
            for (int i : {index - d, index + d})
                if (best < 0 && i >= 0 && i < Data.Columns.size() && Data.Columns[i].Echoes > 0)
                    best = i;
        text =
            best >= 0 ? columnText(best) : QString::fromLatin1(T::kHoverNothing).arg(timeText(at));
    }
    // Down takes precedence over degraded, as in the painting, where its bands lie on top. Periods
    // are half-open, so the moment one ends no longer belongs to it.
    for (const auto& d : Downs)
        if (at >= d.FromMs && at < d.ToMs) {
            text += QString::fromLatin1(T::kHoverDown);
            return text;
        }
    for (const auto& d : Degradeds)
        if (at >= d.FromMs && at < d.ToMs) {
            text += QString::fromLatin1(T::kHoverDegraded);
            break;
        }
    return text;
}

// A right click resets from anywhere in the widget, while a drag has to start inside one of the
// plots. Both ends start at the same x, so the selection has no width until the mouse moves.
void RoundTripChart::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        emit ZoomReset();
        return;
    }
    if (event->button() == Qt::LeftButton && (Plot.contains(pos) || LossPlot.contains(pos))) {
        DragFrom = DragTo = pos.x();
        update();
    }
}

void RoundTripChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (DragFrom >= 0) {
        // The right limit is one past the last pixel because that position maps to the span's end;
        // stopping at right() would leave the last pixel's time out of the zoom.
        DragTo = std::clamp(pos.x(), Plot.left(), Plot.right() + 1);
        update();
    }
    // Hover text is sent during a drag as well, which shows the time under the moving end.
    if (Plot.contains(pos) || LossPlot.contains(pos))
        emit Hovered(valueTextAt(pos));
}

// A negative DragFrom means no drag began in a plot, so the release is ignored. Sorting the ends
// lets a drag to the left zoom like one to the right.
void RoundTripChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || DragFrom < 0)
        return;
    const int a = std::min(DragFrom, DragTo), b = std::max(DragFrom, DragTo);
    // The selection is cleared before the signal goes out, so a slot that sets new data at once
    // doesn't leave the old band over it.
    DragFrom = DragTo = -1;
    update();
    // Three pixels do nothing, four zoom. Both times are worked out from the current data before a
    // slot can replace it.
    if (b - a >= kMinDrag)
        emit ZoomedTo(timeAt(a), timeAt(b));
}
