#pragma once

#include "alert/AlertPolicy.h"
#include "alert/ModemChannel.h"
#include "alert/SmsAlert.h"
#include "alert/SmtpClientMailer.h"
#include "daemon/DaemonHost.h"
#include "daemon/DaemonSettings.h"
#include "daemon/ListOutput.h"
#include "metrics/LinkMetrics.h"
#include "monitor/LinkMonitor.h"
#include "monitor/PingEchoSource.h"
#include "monitor/QTimerTickTimer.h"
#include "platform/EventLog.h"
#include "settings/ConfFile.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

class HistoryRecorder;
class MetricsServer;
class TPing;
class TSmtpClient;
struct DaemonOptions;

// The headless program: the window's start-up, monitoring, SMS alert and shutdown without
// the window. Creating it creates the ping component, which raises TICMPException when
// echoes cannot be sent.
class Netvigild : public QObject {
    Q_OBJECT
public:
    Netvigild();
    ~Netvigild() override;

    // Directory, log lock, start line, settings, metrics, and the start of monitoring.
    // Returns -1 when the program runs on, else the exit code (the reason was printed).
    int start(const DaemonOptions& options);

    // SIGHUP: the log is opened again by name (after rotation) and Netvigil.conf read again
    // where that is safe; monitoring goes on.
    void Reload();

    // SIGTERM, SIGINT: the session-end stop line, exit.
    void EndSession();

    LinkMonitor& monitor() { return Monitor; }
    LinkMetrics& metrics() { return Metrics; }
    MetricsServer* metricsServer() const { return Server.get(); }

private:
    int refuse(int code, const QString& message);
    int stopEarly(int code, const QString& message);
    bool startMetrics(const DaemonOptions& options);
    // Netvigil.conf's alert and history sections, read once at start.
    void startAlertsAndHistory();
    // A line for the list (standard output) and the log.
    void report(const QString& text);
    // The checked numbers of Netvigil.ini, for the modem.
    ModemChannel::NumberSource checkedNumbers();

    // The window's state fields.
    bool LinkUp = true;
    bool FirstCheck = false;
    bool PingBusy = false;
    qint32 DownTicks = 0;
    QStringList SmsList;
    QString SmsText;
    qint32 SmtpErrors = 0;
    bool Ending = false;

    EventLog LogFile;
    DaemonSettings Settings;
    ListOutput Out;
    DaemonHost Host;
    LinkMetrics Metrics;

    TPing* Ping;
    QTimer Timer;
    PingEchoSource Echo;
    QTimerTickTimer Ticks;
    LinkMonitor Monitor;

    TSmtpClient* SmtpClient;
    SmtpClientMailer Mailer;
    SmsAlert Alert;
    AlertPolicy Channels; // ntfy, webhook, Telegram

    std::unique_ptr<MetricsServer> Server;
    ConfFile Conf;
    HistoryRecorder* History = nullptr;
};
