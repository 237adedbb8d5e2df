// The hosts view beside the event list: every watched host with its state, fed by the
// monitor's and the target set's own announcements; the uplink's cut also as a notice and in
// the tray tooltip.
#include "app/Form1.h"

#include "app/HostRows.h"
#include "app/HostsPane.h"
#include "app/HourLoss.h"
#include "history/StatisticsWindow.h"
#include "monitor/DegradedSet.h"
#include "monitor/LinkMonitor.h"
#include "monitor/MonitorSession.h"
#include "monitor/MonitorStatus.h"
#include "monitor/TargetSet.h"
#include "monitor/TargetTexts.h"
#include "platform/Clock.h"
#include "platform/DesktopNotifier.h"
#include "platform/ErrorReport.h"
#include "tray/TTrayIcon.h"

#include <QLineEdit>
#include <QScreen>
#include <QTimer>

namespace {
// Many echoes a second come in with the fast rule: the view is redrawn once for a burst.
constexpr int kRefreshMs = 200;
// The window frame and a little air, beside the window on the screen.
constexpr int kScreenMargin = 40;
} // namespace

void TForm1::bindHosts() {
    Hosts = new HostsPane(this);
    Hosts->setGeometry(kDesignedWidth, 0, HostsPane::kOpenWidth, kDesignedHeight);
    Hosts->hide();
    HostStates = new MonitorStatus(Session->Monitor(), &Session->Targets(), &Session->Degraded());
    HostStates->setHolds(&Session->Channels());
    HostLosses = std::make_unique<HourLoss>();
    HostsRefresh = new QTimer(this);
    HostsRefresh->setSingleShot(true);
    HostsRefresh->setInterval(kRefreshMs);
    connect(HostsRefresh, &QTimer::timeout, this,
            [this] { ErrorReport::run([this] { ShowHosts(); }); });
    const auto soon = [this] {
        if (!HostsRefresh->isActive())
            HostsRefresh->start();
    };

    LinkMonitor* monitor = &Session->Monitor();
    TargetSet* targets = &Session->Targets();
    const auto echo = [this, soon](const EchoOutcome& o) {
        HostLosses->record(o.Target, o.Time.toMSecsSinceEpoch(), o.Success);
        soon();
    };
    // Queued behind the status's own handlers, so the view reads the state they set.
    connect(monitor, &LinkMonitor::EchoJudged, this, echo, Qt::QueuedConnection);
    connect(targets, &TargetSet::EchoJudged, this, echo, Qt::QueuedConnection);
    for (const auto signal : {&LinkMonitor::LinkWentDown, &LinkMonitor::LinkCameUp})
        connect(monitor, signal, this, soon, Qt::QueuedConnection);
    for (const auto signal : {&LinkMonitor::SessionStarted, &LinkMonitor::SessionStopped})
        connect(monitor, signal, this, soon, Qt::QueuedConnection);
    for (const auto signal : {&TargetSet::LinkWentDown, &TargetSet::LinkCameUp})
        connect(targets, signal, this, soon, Qt::QueuedConnection);
    connect(&Session->Degraded(), &DegradedSet::Raised, this, soon, Qt::QueuedConnection);
    connect(&Session->Degraded(), &DegradedSet::Cleared, this, soon, Qt::QueuedConnection);
    connect(&Session->Channels(), &AlertPolicy::holdsChanged, this, soon, Qt::QueuedConnection);
    connect(targets, &TargetSet::UplinkChanged, this, [this, soon](bool up) {
        ErrorReport::run([&] { UplinkChanged(up); });
        soon();
    });
    connect(monitor, &LinkMonitor::SessionStopped, this,
            [this] { TrayIcon1->SetHintUplinkDown(false); });
    connect(Hosts, &HostsPane::CollapsedChanged, this, [this] { placeHostsPane(); });
    connect(Hosts, &HostsPane::StatisticsWanted, this, [this](const QString& host) {
        ErrorReport::run([&] {
            ShowStatistics();
            if (Statistics)
                Statistics->setTarget(host);
            ShowHosts();
        });
    });
}

void TForm1::UplinkChanged(bool up) {
    TrayIcon1->SetHintUplinkDown(!up);
    if (UplinkNotices)
        Notifier->Notify(up ? TargetTexts::UplinkUp : TargetTexts::UplinkDown, {});
}

void TForm1::ShowHosts() {
    placeHostsPane();
    QVector<TargetStatus> hosts = HostStates->targets();
    // The Statistics' chooser marks the hosts down, the main one among them.
    if (Statistics) {
        QStringList down;
        for (const TargetStatus& s : hosts)
            if (s.St == TargetStatus::State::Down)
                down << s.Host;
        Statistics->setDownHosts(down);
    }
    if (!Hosts->isVisible())
        return;
    if (!Session->Targets().running()) {
        // The extra hosts are not watched (no session, or they could not start): the main
        // host as the monitor knows it, the others listed with nothing known yet.
        QVector<TargetStatus> listed = hosts.mid(0, 1);
        if (listed.isEmpty() && !EipAdr->text().trimmed().isEmpty()) {
            listed.append(TargetStatus{});
            listed.last().Host = EipAdr->text().trimmed();
        }
        for (const QString& host : Session->Targets().hosts()) {
            TargetStatus s;
            s.Host = host;
            listed.append(s);
        }
        hosts = listed;
    }
    QStringList names;
    for (const TargetStatus& s : hosts)
        names << s.Host;
    HostLosses->keepOnly(names);
    const qint64 now = Clock::current().nowMs();
    Hosts->showRows(HostRow::of(
        hosts, HostStates->uplink(),
        [this, now](const QString& host) { return HostLosses->lossPercent(host, now); }, now));
}

void TForm1::placeHostsPane() {
    // Only while hosts beside the main one are set: otherwise the window is as designed.
    const bool wanted = Session->Targets().configured();
    // Open, as wide as the screen leaves beside the designed window (a small screen, 150 %).
    int room = HostsPane::kOpenWidth;
    if (const QScreen* s = screen())
        room = s->availableGeometry().width() - kDesignedWidth - kScreenMargin;
    const int width = wanted ? Hosts->wantedWidth(room) : 0;
    setFixedSize(kDesignedWidth + width, kDesignedHeight);
    if (wanted)
        Hosts->setGeometry(kDesignedWidth, 0, width, kDesignedHeight);
    Hosts->setVisible(wanted);
}
