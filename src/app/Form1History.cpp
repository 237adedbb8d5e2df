// The echo history on the window: the Statistics window (a click on the status banner, or the
// tray menu), and the tray figures.

#include "app/Form1.h"
#include "app/TLabel.h"
#include "history/HistoryRecorder.h"
#include "history/LinkStatistics.h"
#include "history/StatisticsWindow.h"
#include "history/TrayFigures.h"
#include "monitor/MonitorSession.h"
#include "platform/Clock.h"
#include "platform/DialogOwner.h"
#include "platform/ErrorReport.h"
#include "platform/MouseUpFilter.h"
#include "tray/TTrayIcon.h"

#include <memory>

void TForm1::bindHistory() {
    HistoryRecorder* history = Session->History();
    // The tray's own read connection on this thread, opened once the writer has the file
    // open (again after a damaged one was kept aside).
    auto reader = std::make_shared<HistoryDatabase>();
    connect(history, &HistoryRecorder::Opened, this, [reader] { reader->close(); });
    // The tray: the last round trip and the last hour's loss after the monitor's text.
    connect(history, &HistoryRecorder::Flushed, this, [this, history, reader] {
        if (!history->sessionStartMs())
            return;
        if (!reader->isOpen() && !reader->openReader(history->fileName()).isEmpty())
            return;
        const qint64 now = Clock::current().nowMs();
        const LinkStatistics hour =
            LinkStatistics::compute(reader->connection(), history->sessionTarget(),
                                    now - 3600 * 1000, now + 1, now, history->sessionStartMs());
        TrayIcon1->SetHintFigures(TrayFigures::parts(
            history->lastEcho(), hour.Sent ? std::optional(hour.LossPercent) : std::nullopt));
    });
    connect(&Session->Monitor(), &LinkMonitor::SessionStopped, this,
            [this] { TrayIcon1->SetHintFigures({}); });

    // A left click on the status banner (or the tray menu's entry) opens the Statistics.
    new MouseUpFilter(Label1, [this](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint) {
        if (button == Qt::LeftButton)
            ErrorReport::run([this] { ShowStatistics(); });
    });
    Label1->setCursor(Qt::PointingHandCursor);
}

void TForm1::ShowStatistics() {
    if (!Session->History())
        return;
    if (!Statistics)
        Statistics = new StatisticsWindow(*Session->History(), this);
    // Owned by the window: above it (on top when it is) and inside the screen's free area.
    DialogOwner::showAbove(Statistics, this);
    Statistics->reload();
}
