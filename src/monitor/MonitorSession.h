#pragma once

#include "alert/AlertPolicy.h"
#include "alert/SmsAlert.h"
#include "alert/SmsMailChannel.h"
#include "alert/SmtpClientMailer.h"
#include "icmp/PingTransport.h"
#include "monitor/BaselineReader.h"
#include "monitor/DegradedSet.h"
#include "monitor/KindTransport.h"
#include "monitor/LinkMonitor.h"
#include "monitor/MonitorSettings.h"
#include "monitor/PingEchoSource.h"
#include "monitor/QTimerTickTimer.h"
#include "monitor/TargetPaths.h"
#include "monitor/TargetSet.h"
#include "monitor/UnavailableTransport.h"
#include "monitor/UrlTransport.h"
#include "platform/EventLog.h"
#include "platform/Timestamp.h"
#include "settings/ConfFile.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class AlarmSounder;
class HostEchoes;
class HistoryRecorder;
class LinkMetrics;
class MetricsServer;
class MonitorHost;
class SmsAlertHost;
class TPing;
class TSmtpClient;
class TargetWatch;
struct ListenAddress;

// One program's monitoring session, the same for the window and for netvigild: the echo engine
// and its one-second tick, the link monitor and the alert policy with its channels (SMS by mail
// over the program's SMTP client among them), wired once to each other, to the history, the metrics
// and the notices; the start-up steps (directory and log lock, the lifecycle lines, Netvigil.conf,
// history, metrics, alert settings) and the stop. A program binds its controls or its standard
// output through the hosts and calls the steps in its own order. Creating it tries the ping
// component: without ICMP permission the session goes on without it (URL hosts need none), and
// Ping() raises the component's TICMPException.
class MonitorSession : public QObject {
    Q_OBJECT
public:
    // Writes one log line. The program decides what a failed write does: the window raises it,
    // netvigild tells standard error and goes on (false: not written).
    using LogWriter = std::function<bool(const QString& text, Timestamp::Pattern pattern)>;
    // The desktop's side of link changes and failed messages; each may be empty.
    struct Notices {
        std::function<void(const QString& target)> linkWentDown;
        std::function<void(const QString& target)> linkCameUp;
        // A number's SMS by mail: host, number, result and reason.
        std::function<void(const AlertOutcome& outcome)> messageResult;
        std::function<void(bool on)> desktopNotifications;
        // A push channel's message that did not go out (ntfy, webhook, Telegram).
        std::function<void(const AlertOutcome& outcome)> channelResult;
    };

    MonitorSession(MonitorHost& host, AlarmSounder& sounder, SmsAlertHost& alertHost,
                   LogWriter writeLog, QObject* parent = nullptr);
    ~MonitorSession() override;

    void SetNotices(Notices notices) { Out = std::move(notices); }

    // The directory made current and the log opened, which locks it against a second copy.
    // Throws AppDirectoryError or LogOpenError.
    void OpenLog(const QString& dir);
    // A start or stop line of the program, stamped without the blank.
    bool WriteLifecycleLine(const char* text);
    // One line in the list and the log, each with its own stamp.
    void Report(const QString& text);
    // Netvigil.conf read again; a problem is reported and the settings keep their defaults.
    void LoadConf();
    // The alert settings of Netvigil.conf put into the alert and the notices.
    void ApplyAlertSettings();
    // New [monitor] settings (the Targets dialog) taken at once: a running session watches the
    // new hosts from now on; the hosts it watched already go on untouched.
    void ApplyTargetSettings(const TargetSettings& settings);
    // Netvigil.conf read again (SIGHUP): every host's alert and every channel get the alert
    // settings, unless a message is under way (false: they apply at the next reload), and
    // [monitor] is applied for what changed.
    bool Reload(const ConfFile& fresh);
    // Netvigil.db opened and fed from here on.
    void StartHistory();
    // The metrics fed from here on and served on `listen`; false (and why) when that cannot
    // be had yet: it is then tried every retrySeconds, and a reported line says when it works.
    bool StartMetrics(const ListenAddress& listen, const QString& program, int retrySeconds,
                      QString* error);
    // The program ends: an echo still out is dropped without a line, the alert's numbers are
    // let go, the log is closed, and late events find nobody.
    void Stop();
    bool Ending() const { return FEnding; }
    // A program whose settings cannot change while it runs lets the tick sleep through the
    // seconds that would only count.
    void SetIdleTicksSkipped(bool skipped) { FTicks.SetSkipsAllowed(skipped); }

    LinkMonitor& Monitor() { return FMonitor; }
    // The values the session works by; the program writes them and follows their changes.
    MonitorSettings& Settings() { return FSettings; }
    // The hosts watched beside the main one, and the witnesses; they run with the main session.
    TargetSet& Targets() { return FTargets; }
    // The hosts judged for DEGRADED: up, but unusable.
    DegradedSet& Degraded() { return FDegraded; }
    // The path to each extra target: the last good one and the one at its outage.
    TargetPaths& Paths() { return FPaths; }
    // The main host's SMS by mail.
    SmsAlert& Alert() { return FSms->mainAlert(); }
    AlertPolicy& Channels() { return FChannels; }
    EventLog& Log() { return FLog; }
    ConfFile& Conf() { return FConf; }
    // Raises TICMPException when the component could not be made.
    TPing& Ping();
    // Why the ping component could not be made; "" when it was.
    const QString& PingProblem() const { return FPingProblem; }
    QTimer& Timer() { return FTimer; }
    TSmtpClient& SmtpClient() { return *FSmtpClient; }
    HistoryRecorder* History() const { return FHistory; }
    LinkMetrics* Metrics() const { return FMetrics.get(); }
    MetricsServer* MetricsHttp() const { return FMetricsHttp.get(); }

private:
    void ReportGuarded(const QString& text);
    void MessageResult(const AlertOutcome& outcome);
    void ChannelResult(const AlertOutcome& outcome);
    void StartTargets();
    // Opens the echoes when a host to watch needs them; false (the reason reported) when they
    // cannot be opened.
    bool OpenHostEchoes(const TargetSettings& settings);
    void LoadCaFiles(const TargetSettings& targets, bool again);
    void WireTargets();
    void WireDegraded();
    void JudgedHostsChanged();
    void AskBaselines();
    void ShowMainDegraded(const QString& text, bool degraded);
    void WirePaths();
    // The hosts whose paths are traced: the extra targets, and the main host when asked.
    QStringList TracedHosts() const;
    void ListenToWatchZero(TargetWatch* watch);
    void RepliesDropped(quint64 dropped, quint64 total);
    void SayDrops();
    void TellHistoryTheFastHosts();
    void LoadMaintenance(QStringList* problems);
    void WatchSilences();
    void ReadSilences();
    void ShowHolds();

    MonitorHost& Host;
    SmsAlertHost& AlertHost;
    LogWriter WriteLog;
    Notices Out;
    bool FEnding = false;
    EventLog FLog;
    ConfFile FConf;

    MonitorSettings FSettings;
    QString FPingProblem;
    TPing* FPing; // nullptr without ICMP permission
    QTimer FTimer;
    PingEchoSource FEcho;
    // The main host's echoes: the component's (which takes its reply event), or failures that
    // say why there is none.
    std::unique_ptr<ProbeTransport> FPingProbes;
    // Probes beyond ICMP for the hosts written as URLs (the main host's too).
    UrlTransport FUrlProbes;
    // The main host's probes: a plain address to the ping component, a URL to its kind's probe.
    KindTransport FMainProbes{*FPingProbes, FUrlProbes};
    QStringList FCaFiles; // the ca_files read with the settings
    QTimerTickTimer FTicks;
    LinkMonitor FMonitor;

    TSmtpClient* FSmtpClient;
    SmtpClientMailer FMailer;
    // Every host's SMS by mail, one of the policy's channels (its child).
    SmsMailChannel* FSms;
    // The alert's channels, fired by the monitor's and the targets' news.
    AlertPolicy FChannels;

    // Opened at the first session whose extra targets or witnesses need ICMP; outlives their
    // watches.
    std::unique_ptr<HostEchoes> FHostEchoes;
    // Stands in for the echoes while they cannot be opened: only URL hosts are watched then.
    std::unique_ptr<UnavailableTransport> FNoEchoes;
    // Every extra host to its kind's transport.
    std::unique_ptr<KindTransport> FProbes;
    TargetSet FTargets;
    DegradedSet FDegraded;
    BaselineReader FBaselines;
    QTimer FBaselineTimer; // the usual behaviour is read again every hour
    TargetPaths FPaths;
    QTimer FDropLine; // runs for a minute after a line about dropped replies
    quint64 FDropsUnsaid = 0;
    quint64 FDropsTotal = 0;

    // Maintenance windows are in Netvigil.conf; silences come from the command's file, which is
    // read again whenever the directory changes.
    bool FWindowsSet = false;
    bool FSilencesPresent = false;
    QFileSystemWatcher FSilenceWatch;
    QStringList FSilenceProblems; // said once until they change

    HistoryRecorder* FHistory = nullptr;
    std::unique_ptr<LinkMetrics> FMetrics;
    std::unique_ptr<MetricsServer> FMetricsHttp;
};
