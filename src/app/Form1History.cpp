// The echo history on the window: Netvigil.db fed by the monitor and the SMS alert, the
// Statistics window (a click on the status banner, or the tray menu), and the tray figures.

#include "alert/SmsAlertPanel.h"
#include "app/Form1.h"
#include "app/MonitorBinding.h"
#include "app/TLabel.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "history/LinkStatistics.h"
#include "history/StatisticsWindow.h"
#include "history/TrayFigures.h"
#include "monitor/MonitorHistory.h"
#include "platform/Clock.h"
#include "platform/DialogOwner.h"
#include "platform/ErrorReport.h"
#include "platform/MouseUpFilter.h"
#include "platform/Timestamp.h"
#include "settings/ConfFile.h"
#include "tray/TTrayIcon.h"

void TForm1::createHistory() {
    // A bad value of the [history] section keeps its default and says so.
    QStringList problems;
    const HistorySettings settings = HistorySettings::read(Conf, &problems);

    History = new HistoryRecorder(QString::fromLatin1(HistoryTexts::kFileName), settings, this);
    // Reached from the history's own signal: a failed log write is the error report's to
    // show, never an exception through Qt.
    auto report = [this](const QString& line) {
        if (Ending)
            return;
        Display(Timestamp::line(line));
        ErrorReport::run([&] { LogFile.appendLine(line); });
    };
    for (const QString& p : problems)
        report(p);
    connect(History, &HistoryRecorder::Problem, this, report);
    History->open();

    new MonitorHistory(Monitor->Core(), *History, History);
    if (SmsAlerts)
        SmsAlerts->OnMessageResult = [this, before = SmsAlerts->OnMessageResult](
                                         const QString& number, bool sent, const QString& reason,
                                         const QString& kind) {
            if (before)
                before(number, sent, reason, kind);
            History->recordAlert(number, sent, reason);
        };

    // The tray: the last round trip and the last hour's loss after the monitor's text.
    connect(History, &HistoryRecorder::Flushed, this, [this] {
        if (!History->sessionStartMs())
            return;
        const qint64 now = Clock::current().now().toMSecsSinceEpoch();
        const LinkStatistics hour =
            LinkStatistics::compute(History->database().connection(), now - 3600 * 1000, now + 1,
                                    now, History->sessionStartMs());
        TrayIcon1->SetHintFigures(TrayFigures::parts(
            History->lastEcho(), hour.Sent ? std::optional(hour.LossPercent) : std::nullopt));
    });
    connect(&Monitor->Core(), &LinkMonitor::SessionStopped, this,
            [this] { TrayIcon1->SetHintFigures({}); });

    // A left click on the status banner (or the tray menu's entry) opens the Statistics.
    new MouseUpFilter(Label1, [this](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint) {
        if (button == Qt::LeftButton)
            ErrorReport::run([this] { ShowStatistics(); });
    });
    Label1->setCursor(Qt::PointingHandCursor);
}

void TForm1::ShowStatistics() {
    if (!History)
        return;
    if (!Statistics)
        Statistics = new StatisticsWindow(*History, this);
    // Owned by the window: above it (on top when it is) and inside the screen's free area.
    DialogOwner::showAbove(Statistics, this);
    Statistics->reload();
}
