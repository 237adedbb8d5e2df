#pragma once

#include "history/ChartData.h"

#include <QChartView>

class QAreaSeries;
class QChart;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

// The round-trip chart of the Statistics window: the round trips of each pixel column, lost
// echoes as marks on the time axis, down periods as bands. Dragging zooms into a time span,
// a right click zooms out; either asks for data of the new span (ZoomedTo). The value under
// the mouse is announced through Hovered.
class RoundTripChart : public QChartView {
    Q_OBJECT
public:
    explicit RoundTripChart(QWidget* parent = nullptr);

    void setData(const ChartData& data, qint64 fromMs, qint64 toMs);
    const ChartData& data() const { return Data; }
    // How many columns of data the plot area can show.
    int columns() const;
    // Where (time, round trip) is drawn, in this widget's coordinates.
    QPointF positionOf(qint64 ms, double roundTripMs) const;
    // What the hover shows at a point of this widget.
    QString valueTextAt(QPoint pos) const;

signals:
    void ZoomedTo(qint64 fromMs, qint64 toMs);
    void Hovered(const QString& text);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();
    void rebuild();

    QChart* Chart;
    QDateTimeAxis* X;
    QValueAxis* Y;
    QLineSeries* RoundTrips;
    QScatterSeries* Lost;
    QVector<QAreaSeries*> Bands;
    ChartData Data;
    qint64 FromMs = 0, ToMs = 1;
    double YMax = 10;
};
