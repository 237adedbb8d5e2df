#include "history/RoundTripChart.h"

#include "history/HistoryTexts.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>

namespace {

const QColor kRoundTripColour(0x2a, 0x9d, 0xf4);
const QColor kLostColour(0xe0, 0x20, 0x20);
const QColor kDownColour(0xff, 0x30, 0x30, 110);

bool darkPalette(const QWidget& w) {
    return w.palette().color(QPalette::Window).lightness() < 128;
}

QString timeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd-MM-yy HH:mm:ss"));
}

} // namespace

RoundTripChart::RoundTripChart(QWidget* parent)
    : QChartView(parent), Chart(new QChart), X(new QDateTimeAxis), Y(new QValueAxis),
      RoundTrips(new QLineSeries), Lost(new QScatterSeries) {
    setChart(Chart);
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::HorizontalRubberBand);
    setMouseTracking(true);
    setMinimumSize(320, 200);
    Chart->setMargins(QMargins(4, 4, 4, 4));
    Chart->legend()->setAlignment(Qt::AlignBottom);
    RoundTrips->setName(QLatin1String(HistoryTexts::kSeriesRoundTrip));
    Lost->setName(QLatin1String(HistoryTexts::kSeriesLost));
    Lost->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    Lost->setMarkerSize(6);
    Lost->setPen(Qt::NoPen);
    Y->setTitleText(QLatin1String(HistoryTexts::kRoundTripAxis));
    Y->setLabelFormat(QStringLiteral("%g"));
    Chart->addAxis(X, Qt::AlignBottom);
    Chart->addAxis(Y, Qt::AlignLeft);
    Chart->addSeries(RoundTrips);
    Chart->addSeries(Lost);
    for (QAbstractSeries* s :
         {static_cast<QAbstractSeries*>(RoundTrips), static_cast<QAbstractSeries*>(Lost)}) {
        s->attachAxis(X);
        s->attachAxis(Y);
    }
    applyTheme();
}

int RoundTripChart::columns() const {
    const int w = int(Chart->plotArea().width());
    return std::max(w > 0 ? w : width() - 80, 50);
}

void RoundTripChart::setData(const ChartData& data, qint64 fromMs, qint64 toMs) {
    Data = data;
    FromMs = fromMs;
    ToMs = std::max(toMs, fromMs + 1);
    rebuild();
}

void RoundTripChart::rebuild() {
    double top = 0;
    for (const QPointF& p : Data.RoundTrips)
        top = std::max(top, p.y());
    YMax = std::max(10.0, top * 1.1);

    RoundTrips->replace(Data.RoundTrips);
    QVector<QPointF> lost;
    lost.reserve(Data.Lost.size());
    for (const QPointF& p : Data.Lost)
        lost.append({p.x(), 0});
    Lost->replace(lost);

    for (QAreaSeries* band : Bands) {
        Chart->removeSeries(band);
        delete band;
    }
    Bands.clear();
    // Outages closer than a column apart are one band: never more bands than columns.
    const double column = double(ToMs - FromMs) / columns();
    QVector<LinkPeriods::Period> merged;
    for (const auto& d : Data.Downs) {
        if (!merged.isEmpty() && double(d.FromMs - merged.last().ToMs) < column)
            merged.last().ToMs = std::max(merged.last().ToMs, d.ToMs);
        else
            merged.append(d);
    }
    for (const auto& d : merged) {
        // At least a column wide, so a short outage still shows.
        const double to = std::max(double(d.ToMs), double(d.FromMs) + column);
        auto* upper = new QLineSeries;
        auto* lower = new QLineSeries;
        upper->append(double(d.FromMs), YMax);
        upper->append(to, YMax);
        lower->append(double(d.FromMs), 0);
        lower->append(to, 0);
        auto* band = new QAreaSeries(upper, lower);
        upper->setParent(band);
        lower->setParent(band);
        band->setName(QLatin1String(HistoryTexts::kSeriesDown));
        band->setPen(Qt::NoPen);
        band->setBrush(kDownColour);
        Chart->addSeries(band);
        band->attachAxis(X);
        band->attachAxis(Y);
        if (!Bands.isEmpty())
            for (QLegendMarker* m : Chart->legend()->markers(band))
                m->setVisible(false);
        Bands.append(band);
    }
    RoundTrips->setColor(kRoundTripColour);
    Lost->setColor(kLostColour);

    const qint64 span = ToMs - FromMs;
    X->setFormat(span <= 2LL * 86400000 ? QStringLiteral("HH:mm") : QStringLiteral("dd-MM HH:mm"));
    X->setTickCount(std::clamp(columns() / 110, 2, 9));
    X->setRange(QDateTime::fromMSecsSinceEpoch(FromMs), QDateTime::fromMSecsSinceEpoch(ToMs));
    Y->setRange(0, YMax);
}

QPointF RoundTripChart::positionOf(qint64 ms, double roundTripMs) const {
    const QPointF scene = Chart->mapToPosition(QPointF(double(ms), roundTripMs), RoundTrips);
    return mapFromScene(Chart->mapToScene(scene));
}

QString RoundTripChart::valueTextAt(QPoint pos) const {
    const QPointF value = Chart->mapToValue(Chart->mapFromScene(mapToScene(pos)), RoundTrips);
    const double column = double(ToMs - FromMs) / columns();
    const double x = value.x();
    const qint64 at = qint64(x);

    // The column's points: the nearest one within half a column either side.
    const auto& pts = Data.RoundTrips;
    auto it = std::lower_bound(pts.begin(), pts.end(), x - column,
                               [](const QPointF& p, double v) { return p.x() < v; });
    QString text = QString::fromLatin1(HistoryTexts::kHoverNoEcho).arg(timeText(at));
    double best = column;
    for (; it != pts.end() && it->x() <= x + column; ++it) {
        if (std::abs(it->x() - x) <= best) {
            best = std::abs(it->x() - x);
            text = QString::fromLatin1(HistoryTexts::kHoverEcho)
                       .arg(timeText(qint64(it->x())), QString::number(it->y(), 'g', 6));
        }
    }
    for (const QPointF& p : Data.Lost)
        if (std::abs(p.x() - x) <= column / 2)
            text += QString::fromLatin1(HistoryTexts::kHoverLost).arg(qint64(p.y()));
    for (const auto& d : Data.Downs)
        if (at >= d.FromMs && at <= d.ToMs) {
            text += QString::fromLatin1(HistoryTexts::kHoverDown);
            break;
        }
    return text;
}

void RoundTripChart::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    if (Chart->plotArea().contains(mapToScene(event->position().toPoint())))
        emit Hovered(valueTextAt(event->position().toPoint()));
}

void RoundTripChart::mouseReleaseEvent(QMouseEvent* event) {
    QChartView::mouseReleaseEvent(event);
    const qint64 from = X->min().toMSecsSinceEpoch(), to = X->max().toMSecsSinceEpoch();
    if (from != FromMs || to != ToMs)
        emit ZoomedTo(from, to);
}

void RoundTripChart::changeEvent(QEvent* event) {
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTheme();
}

void RoundTripChart::applyTheme() {
    const QChart::ChartTheme theme =
        darkPalette(*this) ? QChart::ChartThemeDark : QChart::ChartThemeLight;
    if (Chart->theme() != theme)
        Chart->setTheme(theme);
    rebuild(); // the theme resets the series' colours
}
