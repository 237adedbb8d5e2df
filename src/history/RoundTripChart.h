#pragma once

#include "history/ChartAxis.h"
#include "history/ChartColumns.h"
#include "history/LinkPeriods.h"

#include <QWidget>

// The round-trip chart of the Statistics window, one pixel column per chart column: the median
// round trip coloured by the column's loss, the spread (min-max light, 10-90 % darker) as a
// band around it, gaps where no reply came, down periods as bands, and the loss on its own
// axis below. Dragging asks for a finer span (ZoomedTo), a right click for the chosen range
// again (ZoomReset). The value under the mouse is announced through Hovered.
class RoundTripChart : public QWidget {
    Q_OBJECT
public:
    explicit RoundTripChart(QWidget* parent = nullptr);

    void setData(const ChartColumns& data, const QVector<LinkPeriods::Period>& downs,
                 const QVector<LinkPeriods::Period>& degradeds = {});
    const ChartColumns& data() const { return Data; }
    // How many columns the plot area shows (its width in pixels).
    int columns() const;
    // Where (time, round trip) is drawn, in this widget's coordinates.
    QPointF positionOf(qint64 ms, double roundTripMs) const;
    // Where (time, loss percent) is drawn on the loss axis.
    QPointF lossPositionOf(qint64 ms, double percent) const;
    // The time drawn at x.
    qint64 timeAt(double x) const;
    // What the hover shows at a point of this widget.
    QString valueTextAt(QPoint pos) const;
    const QVector<ChartTick>& timeTicks() const { return TimeTicks; }
    const QVector<ChartTick>& roundTripTicks() const { return RoundTripTicks; }
    // The zone the time labels are in, drawn under them in the left margin.
    const QString& timeZoneText() const { return ZoneText; }

signals:
    void ZoomedTo(qint64 fromMs, qint64 toMs);
    void ZoomReset();
    void Hovered(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutAxes();
    double xOf(qint64 ms) const;
    double yOf(double roundTripMs) const;
    QString columnText(int index) const;

    ChartColumns Data;
    QVector<LinkPeriods::Period> Downs, Degradeds;
    QVector<ChartTick> TimeTicks, RoundTripTicks, LossTicks;
    QString ZoneText;
    double TopMs = 1;
    QRect Plot, LossPlot; // the round-trip and loss areas
    int DragFrom = -1, DragTo = -1;
};
