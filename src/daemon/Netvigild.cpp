#include "daemon/Netvigild.h"

#include "BuildConfig.h"
#include "alert/AlertSettings.h"
#include "alert/ModemChannels.h"
#include "alert/PushChannels.h"
#include "daemon/DaemonDirectory.h"
#include "daemon/DaemonOptions.h"
#include "daemon/DaemonTexts.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySettings.h"
#include "history/HistoryTexts.h"
#include "icmp/TPing.h"
#include "metrics/MetricsServer.h"
#include "metrics/MetricsSettings.h"
#include "monitor/MonitorHistory.h"
#include "monitor/MonitorMetrics.h"
#include "platform/AppDirectory.h"
#include "platform/ErrorReport.h"
#include "platform/PlatformTexts.h"
#include "platform/TerminationSignals.h"
#include "platform/Timestamp.h"
#include "settings/ConfFile.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsTexts.h"
#include "settings/SpinRangeCheck.h"
#include "smtp/SmtpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace T = DaemonTexts;
namespace L = LifecycleText;

namespace {

void say(const QString& text) {
    std::fprintf(stderr, "%s: %s\n", T::kProgram, text.toLocal8Bit().constData());
}

} // namespace

Netvigild::Netvigild()
    : Host(Settings, LogFile, Out),
      Metrics(QString::fromLatin1(T::kProgram), QString::fromLatin1(BuildConfig::kVersion)),
      Ping(new TPing(this)), Echo(*Ping), Ticks(Timer),
      Monitor({LinkUp, FirstCheck, PingBusy, DownTicks}, Host, Echo, Ticks, Host),
      SmtpClient(new TSmtpClient(this)), Mailer(*SmtpClient),
      Alert(SmsFields{SmsList, SmsText, SmtpErrors}, Host, Mailer) {
    Timer.setInterval(1000);
    Ping->OnEchoReply = [this](QObject*, TICMP*, int status) {
        if (!Ending)
            Monitor.PingEchoReply(status);
    };
    connectGuarded(&Timer, &QTimer::timeout, this, [this] {
        if (!Ending)
            Monitor.TimerTimer();
    });
    SmtpClient->OnRequestDone = [this](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
        if (!Ending)
            Alert.SmtpClientRequestDone(rq, code);
    };
    connectGuarded(&Monitor, &LinkMonitor::SmsAlertDue, this, [this] {
        Channels.alertDue(Host.AlertText());
        Alert.StartSmsAlert();
    });
    connect(&Channels, &AlertPolicy::line, this,
            [this](const QString& t) { ErrorReport::run([&] { report(t); }); });
    connect(&Channels, &AlertPolicy::outcome, this, [this](const AlertOutcome& o) {
        Metrics.alertMessage(o.sent, o.kind, o.channel);
        if (History)
            History->recordAlert(o.recipient, o.sent, o.reason, o.channel);
    });
    new MonitorMetrics(Monitor, Metrics);
    Host.setSmsResultSink(
        [this](const QString& number, bool sent, const QString& reason, const QString& kind) {
            Metrics.alertMessage(sent, kind);
            if (History)
                History->recordAlert(number, sent, reason);
        });
    // Repeat and recovery messages, as in the window.
    connect(&Monitor, &LinkMonitor::DownTickCounted, this, [this](int ticks, int delay) {
        ErrorReport::run([&] {
            Channels.downTick(ticks, delay, Host.AlertText());
            Alert.DownTick(ticks, delay);
        });
    });
    connect(&Monitor, &LinkMonitor::LinkWentDown, this, [this](const QString& target) {
        ErrorReport::run([&] {
            Alert.LinkWentDown(Monitor.OutageStart());
            Channels.linkWentDown(target, Monitor.OutageStart());
        });
    });
    connect(&Monitor, &LinkMonitor::LinkCameUp, this, [this](const QString& target) {
        ErrorReport::run([&] {
            Alert.LinkCameUp(target, Monitor.OutageEnd());
            Channels.linkCameUp(target, Monitor.OutageEnd());
        });
    });

    auto* signals_ = new TerminationSignals(this);
    connect(signals_, &TerminationSignals::received, this, [this](int signalNumber) {
        if (signalNumber == SIGHUP)
            ErrorReport::run([this] { Reload(); });
        else
            EndSession();
    });
}

Netvigild::~Netvigild() = default;

int Netvigild::refuse(int code, const QString& message) {
    say(message);
    return code;
}

int Netvigild::start(const DaemonOptions& options) {
    QString why;
    const QString dir = DaemonDirectory::choose(options.Dir, &why);
    if (dir.isEmpty())
        return refuse(T::kExitUsage, why);
    try {
        AppDirectory::makeCurrent(dir);
        LogFile.open(QString::fromLatin1(L::kLogFileName));
    } catch (const LogOpenError& e) {
        // Only another copy holding the lock means "already started".
        return refuse(T::kExitFailure, e.heldByAnother() ? QString::fromLatin1(L::kAlreadyStarted)
                                                         : QString::fromUtf8(e.what()));
    } catch (const AppDirectoryError& e) {
        return refuse(T::kExitUsage, QString::fromUtf8(e.what()));
    }
    SmsList.clear();
    LinkUp = true;
    Host.WriteLogLine(QString::fromLatin1(L::kProgramStarted), Timestamp::Pattern::WithoutSpace);

    // Netvigil.conf holds the SMTP password; the window saves it owner-only, a hand-written
    // one is made so here.
    if (const QString line = ConfFile::makeOwnerOnly(QString::fromLatin1(ConfFile::kFileName));
        !line.isEmpty())
        report(line);
    try {
        SettingsFile::load(QString::fromLatin1(SettingsTexts::kFileName), Settings);
    } catch (const std::exception& e) {
        return stopEarly(T::kExitFailure, QString::fromUtf8(e.what()));
    }
    for (const QString& line : SpinRangeCheck::clamp(Settings))
        report(line);
    const QString confProblem = Conf.load(QString::fromLatin1(ConfFile::kFileName));
    if (!confProblem.isEmpty())
        report(confProblem);
    startAlertsAndHistory();
    if (!startMetrics(options))
        return stopEarly(T::kExitFailure, QString());

    // The host argument, or the file's host with Auto start.
    const bool startNow =
        !options.Host.isEmpty() || Settings.option(SettingsControls::chb_autostart);
    if (!options.Host.isEmpty())
        Settings.setText(SettingsControls::EipAdr, options.Host);
    if (!startNow)
        return stopEarly(T::kExitUsage, QString::fromLatin1(T::kNothingToMonitor));
    if (!ErrorReport::run([this] { Monitor.BstartStopClick(); }) || !Monitor.Running())
        return stopEarly(T::kExitUsage, QString::fromLatin1(T::kNotMonitoring));
    return -1;
}

bool Netvigild::startMetrics(const DaemonOptions& options) {
    QStringList problems;
    std::optional<ListenAddress> listen = MetricsSettings::read(Conf, &problems).Listen;
    for (const QString& p : problems)
        say(p);
    if (!options.Metrics.isEmpty())
        listen = ListenAddress::parse(options.Metrics);
    if (!listen)
        return true; // off
    Server = std::make_unique<MetricsServer>([this] { return Metrics.exposition(); });
    QString error;
    if (!Server->listen(*listen, &error)) {
        say(error);
        // The log keeps the reason too: under a service manager stderr may go unread.
        ErrorReport::run([&] { Host.WriteLog(error); });
        Server.reset();
        return false;
    }
    return true;
}

void Netvigild::Reload() {
    if (Ending)
        return;
    try {
        LogFile.reopen();
    } catch (const LogOpenError& e) {
        say(QString::fromUtf8(e.what()) + QLatin1String(T::kLogKept));
    }
    // Of Netvigil.conf only what is read afresh for each use changes: the alert settings
    // (between alerts). The metrics address and the history stay until a restart.
    const QString conf = QString::fromLatin1(ConfFile::kFileName);
    if (const QString line = ConfFile::makeOwnerOnly(conf); !line.isEmpty())
        report(line);
    ConfFile fresh;
    if (const QString problem = fresh.load(conf); !problem.isEmpty()) {
        report(problem);
        return;
    }
    Conf = fresh;
    QStringList problems;
    const AlertSettings alerts = AlertSettings::read(Conf, &problems);
    for (const QString& p : problems)
        report(p);
    if (Alert.Running() || Channels.busy()) {
        say(QLatin1String(T::kAlertSettingsKept));
    } else {
        Alert.SetSettings(alerts);
        QStringList channelProblems;
        PushChannels::apply(Channels, Conf, &channelProblems);
        ModemChannels::apply(Channels, Conf, checkedNumbers(), &channelProblems);
        for (const QString& p : channelProblems)
            report(p);
    }
}

ModemChannel::NumberSource Netvigild::checkedNumbers() {
    return [this] { return Settings.checkedRecipients(); };
}

void Netvigild::report(const QString& text) {
    Host.Display(Timestamp::line(text));
    Host.WriteLog(text);
}

void Netvigild::startAlertsAndHistory() {
    QStringList problems;
    Alert.SetSettings(AlertSettings::read(Conf, &problems));
    PushChannels::apply(Channels, Conf, &problems);
    ModemChannels::apply(Channels, Conf, checkedNumbers(), &problems);
    const HistorySettings history = HistorySettings::read(Conf, &problems);
    for (const QString& p : problems)
        report(p);
    History = new HistoryRecorder(QString::fromLatin1(HistoryTexts::kFileName), history, this);
    connect(History, &HistoryRecorder::Problem, this, [this](const QString& line) {
        if (!Ending)
            report(line);
    });
    History->open();
    new MonitorHistory(Monitor, *History, History);
}

int Netvigild::stopEarly(int code, const QString& message) {
    if (!message.isEmpty())
        say(message);
    if (!Host.WriteLogLine(QString::fromLatin1(L::kProgramStopped),
                           Timestamp::Pattern::WithoutSpace))
        code = T::kExitFailure;
    Ending = true;
    Monitor.Halt();
    LogFile.close();
    return code;
}

void Netvigild::EndSession() {
    if (Ending)
        return;
    // The stop line keeps its designed text. Netvigil.ini is not written back: this program
    // changes no setting, and an operator's edit made while it ran must survive a restart.
    const bool written = Host.WriteLogLine(QString::fromLatin1(L::kProgramStoppedOsShutDown),
                                           Timestamp::Pattern::WithoutSpace);
    Ending = true;
    // An echo still out ends here, without a line.
    Monitor.Halt();
    SmsList.clear();
    LogFile.close();
    QCoreApplication::exit(written ? 0 : T::kExitFailure);
}
