#include "daemon/Netvigild.h"

#include "daemon/DaemonDirectory.h"
#include "daemon/DaemonOptions.h"
#include "daemon/DaemonTexts.h"
#include "fleet/FleetReadTexts.h"
#include "fleet/FleetService.h"
#include "fleet/FleetSettings.h"
#include "metrics/ListenAddress.h"
#include "metrics/MetricsSettings.h"
#include "platform/AppDirectory.h"
#include "platform/ErrorReport.h"
#include "platform/PlatformTexts.h"
#include "platform/TerminationSignals.h"
#include "platform/Timestamp.h"
#include "probe/ProbeTarget.h"
#include "settings/ConfFile.h"
#include "settings/SettingsError.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsTexts.h"
#include "settings/SpinRangeCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

// A settings file larger than this is not peeked at: its host counts as an address.
constexpr qint64 kPeekLimit = 1 << 20;

// The main host this run would start with, read before any file is opened or changed: the
// host argument, else the settings file's (as the design values when it is missing or not
// understood).
QString mainHostOf(const QString& dir, const DaemonOptions& options) {
    if (!options.Host.isEmpty())
        return options.Host;
    DaemonSettings peeked;
    QFile file(dir + u'/' + QString::fromLatin1(SettingsTexts::kFileName));
    if (file.open(QIODevice::ReadOnly) && file.size() <= kPeekLimit) {
        const QByteArray content = file.read(kPeekLimit);
        if (SettingsFile::faultOf(content).isEmpty()) {
            try {
                SettingsFile::apply(content, peeked);
            } catch (const std::exception&) {
                return peeked.text(SettingsControls::EipAdr); // the design value
            }
        }
    }
    return peeked.text(SettingsControls::EipAdr);
}

} // namespace

Netvigild::Netvigild()
    : Host(Settings, Out),
      Session(Host, Host, Host, [this](const QString& text, Timestamp::Pattern pattern) {
          return Host.WriteLogLine(text, pattern);
      }) {
    Host.setLog(Session.Log());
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
    // Without the ping component only a main host written as a URL can be watched; an address
    // is refused as it always was, before any file is opened.
    if (!Session.PingProblem().isEmpty() && !ProbeTarget::looksLikeUrl(mainHostOf(dir, options)))
        return refuse(T::kExitFailure, Session.PingProblem());
    try {
        Session.OpenLog(dir);
    } catch (const LogOpenError& e) {
        // Only another copy holding the lock means "already started".
        return refuse(T::kExitFailure, e.heldByAnother() ? QString::fromLatin1(L::kAlreadyStarted)
                                                         : QString::fromUtf8(e.what()));
    } catch (const AppDirectoryError& e) {
        return refuse(T::kExitUsage, QString::fromUtf8(e.what()));
    }
    Session.WriteLifecycleLine(L::kProgramStarted);
    // Netvigil.ini is read once: nothing changes the interval while this program runs.
    Session.SetIdleTicksSkipped(true);

    // Netvigil.conf holds the SMTP password; the window saves it owner-only, a hand-written
    // one is made so here.
    if (const QString line = ConfFile::makeOwnerOnly(QString::fromLatin1(ConfFile::kFileName));
        !line.isEmpty())
        Session.Report(line);
    try {
        SettingsFile::load(QString::fromLatin1(SettingsTexts::kFileName), Settings);
    } catch (const SettingsFileDamaged& e) {
        // Nothing of it was taken: the defaults (and a host given here) can still monitor.
        Session.Report(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return stopEarly(T::kExitFailure, QString::fromUtf8(e.what()));
    }
    for (const QString& line : SpinRangeCheck::clamp(Settings))
        Session.Report(line);
    Session.LoadConf();
    Session.ApplyAlertSettings();
    Session.StartHistory();
    startMetrics(options);
    startFleet();

    // The host argument, or the file's host with Auto start.
    const bool startNow =
        !options.Host.isEmpty() || Settings.option(SettingsControls::chb_autostart);
    if (!options.Host.isEmpty())
        Settings.setText(SettingsControls::EipAdr, options.Host);
    if (!startNow)
        return stopEarly(T::kExitUsage, QString::fromLatin1(T::kNothingToMonitor));
    Host.WriteSettings(Session.Settings());
    LinkMonitor& monitor = Session.Monitor();
    if (!ErrorReport::run([&] { monitor.BstartStopClick(); }) || !monitor.Running())
        return stopEarly(T::kExitUsage, QString::fromLatin1(T::kNotMonitoring));
    return -1;
}

void Netvigild::startMetrics(const DaemonOptions& options) {
    QStringList problems;
    const MetricsSettings settings = MetricsSettings::read(Session.Conf(), &problems);
    std::optional<ListenAddress> listen = settings.Listen;
    for (const QString& p : problems)
        say(p);
    if (!options.Metrics.isEmpty())
        listen = ListenAddress::parse(options.Metrics);
    if (!listen)
        return; // off
    QString error;
    if (Session.StartMetrics(*listen, QString::fromLatin1(T::kProgram), settings.RetrySeconds,
                             &error))
        return;
    say(error);
    // The log keeps the reason too: under a service manager stderr may go unread.
    ErrorReport::run([&] { Host.WriteLog(error); });
}

// With [fleet] set, the sites are read and the page served beside the status page.
void Netvigild::startFleet() {
    QStringList problems;
    const FleetSettings settings = FleetSettings::read(Session.Conf(), &problems);
    for (const QString& p : problems)
        say(p);
    if (!settings.enabled())
        return;
    if (!Session.MetricsHttp()) {
        say(QString::fromLatin1(FleetReadTexts::kNeedsMetrics));
        return;
    }
    Fleet = std::make_unique<FleetService>(settings, *Session.MetricsHttp());
}

void Netvigild::Reload() {
    if (Session.Ending())
        return;
    try {
        Session.Log().reopen();
    } catch (const LogOpenError& e) {
        say(QString::fromUtf8(e.what()) + QLatin1String(T::kLogKept));
    }
    // Of Netvigil.conf the alert settings (between alerts, for every host and channel) and the
    // hosts of [monitor] change; the metrics address and the history stay until a restart.
    const QString conf = QString::fromLatin1(ConfFile::kFileName);
    if (const QString line = ConfFile::makeOwnerOnly(conf); !line.isEmpty())
        Session.Report(line);
    ConfFile fresh;
    if (const QString problem = fresh.load(conf); !problem.isEmpty()) {
        Session.Report(problem);
        return;
    }
    if (!Session.Reload(fresh))
        say(QLatin1String(T::kAlertSettingsKept));
}

int Netvigild::stopEarly(int code, const QString& message) {
    if (!message.isEmpty())
        say(message);
    if (!Session.WriteLifecycleLine(L::kProgramStopped))
        code = T::kExitFailure;
    Session.Stop();
    return code;
}

void Netvigild::EndSession() {
    if (Session.Ending())
        return;
    // The stop line keeps its designed text. Netvigil.ini is not written back: this program
    // changes no setting, and an operator's edit made while it ran must survive a restart.
    const bool written = Session.WriteLifecycleLine(L::kProgramStoppedOsShutDown);
    // An echo still out ends here, without a line.
    Session.Stop();
    QCoreApplication::exit(written ? 0 : T::kExitFailure);
}
