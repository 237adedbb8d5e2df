// The link monitor's controls on the window, and the session that binds them and the "SMS
// Alert" group to the monitoring core.

#include "alert/AlertNotices.h"
#include "alert/SmsAlertPanel.h"
#include "app/Form1.h"
#include "app/MonitorBinding.h"
#include "monitor/MonitorSession.h"
#include "platform/ErrorReport.h"
#include "tray/AppIcon.h"
#include "tray/TTrayIcon.h"

#include <QApplication>
#include <QPushButton>

// Builds the window's side of the monitor and ties it to the session. The tray icon comes first
// because its pointer goes into the binding, together with the controls and the callbacks for
// display, log and restore. createSession then builds the session around that binding and
// SmsAlerts, so both must exist before it runs. After that, the button, timer and tray handlers
// only pass their events on.
void TForm1::createMonitorComponents() {
    // The program's own icon, for the window and (copied at its creation) the tray.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(AppIcon::Load());
    setWindowIcon(QApplication::windowIcon());

    TrayIcon1 = new TTrayIcon(this);
    TrayIcon1->SetActive(true);
    TrayIcon1->SetHint(QStringLiteral("Idle"));
    TrayIcon1->SetSeparateIcon(true);

    // The writeLog callback looks up Session when it is called, not here. Session is assigned in
    // createSession, so the binding must not write to the log before then.
    Monitor = std::make_unique<MonitorBinding>(
        MonitorBinding::Controls{.EipAdr = EipAdr,
                                 .SEint = SEint,
                                 .SEto = SEto,
                                 .SEttl = SEttl,
                                 .SElen = SElen,
                                 .spe_delay = spe_delay,
                                 .chbox_mute = chbox_mute,
                                 .rg_sound = rg_sound,
                                 .BstartStop = BstartStop,
                                 .GBset = GBset,
                                 .Label1 = Label1,
                                 .TrayIcon1 = TrayIcon1},
        MonitorBinding::Window{
            .display = [this](const QString& line) { Display(line); },
            .writeLog = [this](const QString& text) { Session->Log().appendLine(text); },
            .restore = [this] { TrayIcon1DblClick(TrayIcon1); }});

    QObject::connect(TrayIcon1, &TTrayIcon::OnDblClick, this, [this](TTrayIcon* sender) {
        ErrorReport::run([&] { TrayIcon1DblClick(sender); });
    });
}

void TForm1::createSession() {
    // A failed log write is raised: the handler it happens in ends and the error report shows it.
    Session = new MonitorSession(
        *Monitor, Monitor->Sounder(), *SmsAlerts,
        [this](const QString& text, Timestamp::Pattern pattern) {
            // Session is assigned only after the constructor returns, so this callback must not
            // run during construction.
            return Session->Log().appendLine(text, pattern);
        },
        this);
    Monitor->Bind(Session->Settings());
    Ping = &Session->Ping();
    Timer = &Session->Timer();
    SmtpClient = &Session->SmtpClient();
    // The lambdas below keep this raw pointer and use it without a null check: Notices must be
    // filled by now and outlive their last call.
    AlertNotices* notices = Notices.get();
    Session->SetNotices(MonitorSession::Notices{
        .linkWentDown = [notices](const QString& target) { notices->LinkWentDown(target); },
        .linkCameUp = [notices](const QString& target) { notices->LinkCameUp(target); },
        .messageResult = [notices](const AlertOutcome& o) { notices->MessageResult(o); },
        .desktopNotifications =
            [this, notices](bool on) {
                notices->SetDesktopNotifications(on);
                // UplinkChanged tests this flag before it notifies, so one setting governs both
                // the link and the uplink notices.
                UplinkNotices = on;
            },
        .channelResult = [notices](const AlertOutcome& o) { notices->ChannelResult(o); }});

    connectGuarded(BstartStop, &QPushButton::clicked, this,
                   [this] { BstartStopClick(BstartStop); });
}

// Also reached without a mouse: FormCreateOptions calls click() on the button for a command-line
// address or autostart.
void TForm1::BstartStopClick(QObject*) {
    Session->Monitor().BstartStopClick();
}

void TForm1::TimerTimer(QObject*) {
    Session->Monitor().TimerTimer();
}

void TForm1::TrayIcon1DblClick(QObject*) {
    TTrayIcon::RestoreApplication(this);
}
