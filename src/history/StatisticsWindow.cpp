#include "history/StatisticsWindow.h"

#include "history/ChartData.h"
#include "history/HistoryCsv.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "history/RoundTripChart.h"
#include "history/TrayFigures.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace T = HistoryTexts;

namespace {

constexpr qint64 kHourMs = 3600LL * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

QString duration(qint64 ms) {
    const qint64 s = ms / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 86400)
        return QStringLiteral("%1 h %2 min")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 d %2 h").arg(s / 86400).arg(s / 3600 % 24);
}

QString ms3(double v) {
    return QString::number(v, 'f', 3);
}

} // namespace

StatisticsWindow::StatisticsWindow(HistoryRecorder& recorder, QWidget* parent)
    : QWidget(parent, Qt::Window), Recorder(recorder), RangeBox(new QComboBox),
      ExportButton(new QPushButton(QLatin1String(T::kExportCsv))), Chart(new RoundTripChart),
      HoverLine(new QLabel(QLatin1String(T::kHoverHint))) {
    setWindowTitle(QLatin1String(T::kStatisticsTitle));
    setAttribute(Qt::WA_DeleteOnClose, false);
    for (const char* name : T::kRangeNames)
        RangeBox->addItem(QLatin1String(name));
    RangeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QLatin1String(T::kRangeCaption)));
    top->addWidget(RangeBox);
    top->addStretch(1);
    top->addWidget(ExportButton);

    auto* grid = new QGridLayout;
    const char* captions[] = {T::kSent,    T::kReceived, T::kLoss,        T::kRoundTrip,
                              T::kOutages, T::kDownTime, T::kLongestDown, T::kAvailability};
    int i = 0;
    for (const char* caption : captions) {
        auto* value = new QLabel;
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Figures.append({caption, value});
        const int row = i % 4, col = i / 4 * 2;
        grid->addWidget(new QLabel(QLatin1String(caption) + QLatin1Char(':')), row, col);
        grid->addWidget(value, row, col + 1);
        ++i;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setHorizontalSpacing(12);

    HoverLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    HoverLine->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addWidget(Chart, 1);
    layout->addWidget(HoverLine);
    resize(820, 560);

    RangeBox->setCurrentIndex(int(Range::Day));
    connect(RangeBox, &QComboBox::currentIndexChanged, this, &StatisticsWindow::reload);
    connect(ExportButton, &QPushButton::clicked, this, &StatisticsWindow::exportClicked);
    connect(Chart, &RoundTripChart::Hovered, HoverLine, &QLabel::setText);
    connect(Chart, &RoundTripChart::ZoomedTo, this, &StatisticsWindow::loadChart);
}

void StatisticsWindow::setRange(Range range) {
    if (RangeBox->currentIndex() == int(range))
        reload();
    else
        RangeBox->setCurrentIndex(int(range)); // reloads
}

StatisticsWindow::Range StatisticsWindow::range() const {
    return Range(RangeBox->currentIndex());
}

void StatisticsWindow::computeBounds() {
    const qint64 now = Clock::current().now().toMSecsSinceEpoch();
    ToMs = now + 1;
    switch (range()) {
    case Range::Session:
        if (const auto start = Recorder.sessionStartMs()) {
            FromMs = *start;
        } else {
            // None runs: the last one recorded.
            const LinkPeriods p =
                LinkPeriods::load(Recorder.database().connection(), now, std::nullopt);
            FromMs = p.Sessions.isEmpty() ? now - kHourMs : p.Sessions.last().FromMs;
            ToMs = p.Sessions.isEmpty() ? ToMs : p.Sessions.last().ToMs + 1;
        }
        break;
    case Range::Hour:
        FromMs = now - kHourMs;
        break;
    case Range::Day:
        FromMs = now - kDayMs;
        break;
    case Range::Week:
        FromMs = now - 7 * kDayMs;
        break;
    case Range::Month:
        FromMs = now - 30 * kDayMs;
        break;
    }
}

void StatisticsWindow::reload() {
    Recorder.flush();
    computeBounds();
    const qint64 now = Clock::current().now().toMSecsSinceEpoch();
    Stats = LinkStatistics::compute(Recorder.database().connection(), FromMs, ToMs, now,
                                    Recorder.sessionStartMs());
    showFigures();
    loadChart(FromMs, ToMs);
}

void StatisticsWindow::loadChart(qint64 fromMs, qint64 toMs) {
    const qint64 now = Clock::current().now().toMSecsSinceEpoch();
    const QSqlDatabase db = Recorder.database().connection();
    const LinkPeriods periods = LinkPeriods::load(db, now, Recorder.sessionStartMs());
    LoadedColumns = Chart->columns();
    Chart->setData(ChartData::load(db, fromMs, toMs, LoadedColumns, periods), fromMs, toMs);
}

void StatisticsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A wider chart gets finer columns.
    if (isVisible() && Chart->columns() > LoadedColumns)
        reload();
}

void StatisticsWindow::showFigures() {
    const LinkStatistics& s = Stats;
    const bool rtt = s.Received > 0;
    const QString none = QLatin1String(T::kNoValue);
    const QMap<QString, QString> text = {
        {T::kSent, QString::number(s.Sent)},
        {T::kReceived, QString::number(s.Received)},
        {T::kLoss, s.Sent ? TrayFigures::percent(s.LossPercent) + QStringLiteral(" %") : none},
        {T::kRoundTrip, rtt ? QStringLiteral("%1/%2/%3/%4 ms")
                                  .arg(ms3(s.MinMs), ms3(s.AvgMs), ms3(s.MaxMs), ms3(s.MdevMs))
                            : none},
        {T::kOutages, QString::number(s.Outages)},
        {T::kDownTime, duration(s.DownMs)},
        {T::kLongestDown, duration(s.LongestDownMs)},
        {T::kAvailability, s.AvailabilityPercent ? QString::number(*s.AvailabilityPercent, 'f', 3) +
                                                       QStringLiteral(" %")
                                                 : none},
    };
    for (const auto& [caption, label] : Figures)
        label->setText(text.value(QLatin1String(caption)));
}

QString StatisticsWindow::figureText(const char* caption) const {
    for (const auto& [c, label] : Figures)
        if (qstrcmp(c, caption) == 0)
            return label->text();
    return {};
}

QString StatisticsWindow::exportCsv(const QString& fileName) {
    Recorder.flush();
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    QString error;
    if (HistoryCsv::write(Recorder.database().connection(), FromMs, ToMs, out, &error) < 0) {
        out.cancelWriting();
        return error;
    }
    if (!out.commit())
        return out.errorString();
    return {};
}

void StatisticsWindow::exportClicked() {
    const QString file = QFileDialog::getSaveFileName(this, QLatin1String(T::kExportCaption),
                                                      QString(), QLatin1String(T::kExportFilter));
    if (file.isEmpty())
        return;
    if (const QString error = exportCsv(file); !error.isEmpty())
        MessageBox::show(QString::fromLatin1(T::kExportFailed).arg(file, error),
                         MessageBox::Icon::Warning);
}
