#include "daemon/Netvigild.h"

#include "BuildConfig.h"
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
#include "settings/SettingsError.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsTexts.h"
#include "smtp/AlertSettings.h"
#include "smtp/SmtpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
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

// The directory the files live in: --dir, else systemd's state directory, else the per-user
// one (created when missing). Empty with *why set when it cannot be used.
QString chooseDirectory(const DaemonOptions& options, QString* why) {
    QString dir = options.Dir;
    if (dir.isEmpty())
        dir = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
    if (dir.isEmpty()) {
        try {
            dir = AppDirectory::perUserDirectory();
        } catch (const AppDirectoryError& e) {
            *why = QString::fromUtf8(e.what());
            return {};
        }
        std::error_code ec;
        std::filesystem::create_directories(QFile::encodeName(dir).toStdString(), ec);
        if (ec) {
            *why = QString::fromLatin1(T::kBadDirectory)
                       .arg(dir, QString::fromLocal8Bit(ec.message()));
            return {};
        }
    }
    dir = QDir(dir).absolutePath();
    const QFileInfo info(dir);
    if (info.exists() && !info.isDir()) {
        *why = QString::fromLatin1(T::kBadDirectory).arg(dir, QLatin1String(T::kNotADirectory));
        return {};
    }
    if (::access(QFile::encodeName(dir).constData(), R_OK | W_OK | X_OK) != 0) {
        *why = QString::fromLatin1(T::kBadDirectory)
                   .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    return dir;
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
    connectGuarded(&Monitor, &LinkMonitor::SmsAlertDue, this, [this] { Alert.StartSmsAlert(); });
    new MonitorMetrics(Monitor, Metrics);
    Host.setSmsResultSink([this](const QString& number, bool sent) {
        Metrics.alertMessage(sent);
        if (History)
            History->recordAlert(number, sent);
    });
    // Repeat and recovery messages, as in the window.
    connect(&Monitor, &LinkMonitor::DownTickCounted, this, [this](int ticks, int delay) {
        ErrorReport::run([&] { Alert.DownTick(ticks, delay); });
    });
    connectGuarded(&Monitor, &LinkMonitor::LinkWentDown, this, [this] { Alert.LinkWentDown(); });
    connect(&Monitor, &LinkMonitor::LinkCameUp, this,
            [this](const QString& target) { ErrorReport::run([&] { Alert.LinkCameUp(target); }); });

    auto* signals_ = new TerminationSignals(this);
    connect(signals_, &TerminationSignals::received, this, [this](int) { EndSession(); });
}

Netvigild::~Netvigild() = default;

int Netvigild::refuse(int code, const QString& message) {
    say(message);
    return code;
}

int Netvigild::start(const DaemonOptions& options) {
    QString why;
    const QString dir = chooseDirectory(options, &why);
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
    try {
        LogFile.appendLine(QString::fromLatin1(L::kProgramStarted),
                           Timestamp::Pattern::WithoutSpace);
    } catch (const std::exception& e) {
        LogFile.close();
        return refuse(T::kExitFailure, QString::fromUtf8(e.what()));
    }

    try {
        SettingsFile::load(QString::fromLatin1(SettingsTexts::kFileName), Settings);
    } catch (const std::exception& e) {
        // The file stays as it is (a save now would overwrite what the user wrote).
        return stopEarly(T::kExitFailure, QString::fromUtf8(e.what()), false);
    }
    const QString confProblem = Conf.load(QString::fromLatin1(ConfFile::kFileName));
    if (!confProblem.isEmpty())
        report(confProblem);
    startAlertsAndHistory();
    if (!startMetrics(options))
        return stopEarly(T::kExitFailure, QString(), false);

    // The host argument, or the file's host with Auto start.
    const bool startNow =
        !options.Host.isEmpty() || Settings.option(SettingsControls::chb_autostart);
    if (!options.Host.isEmpty())
        Settings.setText(SettingsControls::EipAdr, options.Host);
    if (!startNow)
        return stopEarly(T::kExitUsage, QString::fromLatin1(T::kNothingToMonitor), true);
    if (!ErrorReport::run([this] { Monitor.BstartStopClick(); }) || !Monitor.Running())
        return stopEarly(T::kExitUsage, QString::fromLatin1(T::kNotMonitoring), true);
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
        Server.reset();
        return false;
    }
    return true;
}

void Netvigild::report(const QString& text) {
    Host.Display(Timestamp::line(text));
    Host.WriteLog(text);
}

void Netvigild::startAlertsAndHistory() {
    QStringList problems;
    Alert.SetSettings(AlertSettings::read(Conf, &problems));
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

int Netvigild::stopEarly(int code, const QString& message, bool save) {
    if (!message.isEmpty())
        say(message);
    try {
        LogFile.appendLine(QString::fromLatin1(L::kProgramStopped),
                           Timestamp::Pattern::WithoutSpace);
        if (save)
            FinalProc();
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
        code = T::kExitFailure;
    }
    Ending = true;
    Timer.stop();
    LogFile.close();
    return code;
}

void Netvigild::EndSession() {
    if (Ending)
        return;
    int code = 0;
    try {
        LogFile.appendLine(QString::fromLatin1(L::kProgramStoppedOsShutDown),
                           Timestamp::Pattern::WithoutSpace);
        FinalProc();
    } catch (const std::exception& e) {
        // Said, not swallowed: the exit code tells the service manager the save failed.
        say(QString::fromUtf8(e.what()));
        code = T::kExitFailure;
    }
    Ending = true;
    Timer.stop();
    SmsList.clear();
    LogFile.close();
    QCoreApplication::exit(code);
}

void Netvigild::FinalProc() {
    Monitor.Halt();
    SettingsFile::save(QString::fromLatin1(SettingsTexts::kFileName), Settings);
    SmsList.clear();
    LogFile.close();
    Ending = true;
}
