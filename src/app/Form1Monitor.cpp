// The link monitor's components on the window and the handlers that bind them to the core.

#include "app/Form1.h"
#include "app/MonitorBinding.h"
#include "icmp/TPing.h"
#include "platform/ErrorReport.h"
#include "tray/AppIcon.h"
#include "tray/TTrayIcon.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

void TForm1::createMonitorComponents() {
    // The program's own icon, for the window and (copied at its creation) the tray.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(AppIcon::Load());
    setWindowIcon(QApplication::windowIcon());

    Ping = new TPing(this);
    Ping->SetSize(64);
    Ping->SetTimeout(4000);
    Ping->SetTTL(64);
    Ping->SetFlags(0);
    Ping->OnEchoReply = [this](QObject* sender, TICMP* icmp, int status) {
        PingEchoReply(sender, icmp, status);
    };

    Timer = new QTimer(this);
    Timer->setInterval(1000);

    TrayIcon1 = new TTrayIcon(this);
    TrayIcon1->SetActive(true);
    TrayIcon1->SetHint(QStringLiteral("Idle"));
    TrayIcon1->SetSeparateIcon(true);

    Monitor = std::make_unique<MonitorBinding>(*this);

    connectGuarded(BstartStop, &QPushButton::clicked, this,
                   [this] { BstartStopClick(BstartStop); });
    connectGuarded(Timer, &QTimer::timeout, this, [this] { TimerTimer(Timer); });
    QObject::connect(TrayIcon1, &TTrayIcon::OnDblClick, this, [this](TTrayIcon* sender) {
        ErrorReport::run([&] { TrayIcon1DblClick(sender); });
    });
}

void TForm1::BstartStopClick(QObject*) {
    Monitor->Core().BstartStopClick();
}

void TForm1::TimerTimer(QObject*) {
    Monitor->Core().TimerTimer();
}

void TForm1::PingEchoReply(QObject*, TICMP*, int Status) {
    Monitor->Core().PingEchoReply(Status);
}

void TForm1::TrayIcon1DblClick(QObject*) {
    TTrayIcon::RestoreApplication(this);
}
