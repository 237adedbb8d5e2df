#pragma once

#include "history/LinkStatistics.h"

#include <QWidget>

class HistoryRecorder;
class QComboBox;
class QLabel;
class QPushButton;
class RoundTripChart;

// The Statistics window: the figures of a chosen range (the running session, the last hour,
// 24 hours, 7 or 30 days) and the round-trip chart of that range, with "Export CSV".
class StatisticsWindow : public QWidget {
    Q_OBJECT
public:
    enum class Range { Session, Hour, Day, Week, Month };

    explicit StatisticsWindow(HistoryRecorder& recorder, QWidget* parent = nullptr);

    void setRange(Range range);
    Range range() const;
    // Writes the pending rows, then shows the range again as it is now.
    void reload();
    // The range shown, UTC ms [from, to).
    qint64 fromMs() const { return FromMs; }
    qint64 toMs() const { return ToMs; }
    const LinkStatistics& statistics() const { return Stats; }
    QString figureText(const char* caption) const;
    RoundTripChart* chart() const { return Chart; }

    // Writes the echoes of the range shown to fileName; returns the reason on failure.
    QString exportCsv(const QString& fileName);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void computeBounds();
    void showFigures();
    void loadChart(qint64 fromMs, qint64 toMs);
    void exportClicked();

    HistoryRecorder& Recorder;
    QComboBox* RangeBox;
    QPushButton* ExportButton;
    QVector<std::pair<const char*, QLabel*>> Figures;
    RoundTripChart* Chart;
    QLabel* HoverLine;
    LinkStatistics Stats;
    qint64 FromMs = 0, ToMs = 0;
    int LoadedColumns = 0;
};
