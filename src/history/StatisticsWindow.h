#pragma once

#include "history/ChartColumns.h"
#include "history/HistoryDatabase.h"
#include "history/LinkStatistics.h"

#include <QTimer>
#include <QWidget>

class HistoryRecorder;
class QComboBox;
class QLabel;
class QPushButton;
class RoundTripChart;

// The Statistics window: the figures of a chosen range (the running session, the last hour,
// 24 hours, 7 or 30 days) of one target and its round-trip chart, with "Export CSV". While it
// shows a range it follows the echoes the recorder writes; a zoom holds its span until a right
// click returns to the range.
class StatisticsWindow : public QWidget {
    Q_OBJECT
public:
    enum class Range { Session, Hour, Day, Week, Month };

    explicit StatisticsWindow(HistoryRecorder& recorder, QWidget* parent = nullptr);

    void setRange(Range range);
    Range range() const;
    // Writes the pending rows, then opens on the newest target and the smallest range that
    // holds its echoes (the session when they all lie in it).
    void reload();
    void setTarget(const QString& target);
    QString target() const;
    QStringList targets() const;
    // The span the figures hold, UTC ms [from, to).
    qint64 fromMs() const { return FromMs; }
    qint64 toMs() const { return ToMs; }
    bool zoomed() const { return Zoomed; }
    void zoomTo(qint64 fromMs, qint64 toMs);
    void resetZoom();
    const LinkStatistics& statistics() const { return Stats; }
    QString figureText(const char* caption) const;
    QString spanText() const;
    // The target's newest good path and the one at its last outage, one a line; "" when none.
    QString pathText() const;
    RoundTripChart* chart() const { return Chart; }
    // The pointer's last reading, or the hint once the view changed.
    QString readingText() const;
    // The hosts down now: the chooser marks them.
    void setDownHosts(const QStringList& hosts);

    // Writes the echoes of the target in the span shown (up to now while it follows the range)
    // to fileName; returns the reason on failure.
    QString exportCsv(const QString& fileName);
    // The file a chosen name means: ".csv" added when it has no such ending.
    static QString csvFileName(const QString& chosen);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshTargets();
    void computeBounds();
    void showRange();
    void showFigures();
    void showPaths();
    void loadChart();
    void follow();
    void exportClicked();
    Range openingRange();
    qint64 nowMs() const;
    QSqlDatabase connection();

    HistoryRecorder& Recorder;
    HistoryDatabase Reader;
    QComboBox* RangeBox;
    QComboBox* TargetBox;
    QPushButton* ExportButton;
    QLabel* SpanLine;
    QLabel* PathLine;
    QVector<std::pair<const char*, QLabel*>> Figures;
    QLabel* DegradedCaption = nullptr; // with its figure, shown while the range holds some
    RoundTripChart* Chart;
    QLabel* HoverLine;
    QStringList DownHosts;
    void markDownHosts();
    LinkStatistics Stats;
    ChartColumns Columns;
    qint64 FromMs = 0, ToMs = 0;
    int LoadedWidth = 0;
    bool Zoomed = false;
    bool ReloadWhenWritten = false;
    bool Following = false; // the chart slides (a fixed span) or grows (the running session)
    QTimer ResizeTimer;
};
