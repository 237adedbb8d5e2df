#include "monitor/MonitorSession.h"

#include "alert/AlertSettings.h"
#include "alert/MaintenanceSchedule.h"
#include "alert/ModemChannels.h"
#include "alert/PushChannels.h"
#include "alert/SilenceFile.h"
#include "alert/SmsAlertHost.h"
#include "alert/SmsMailChannel.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySettings.h"
#include "history/HistoryTexts.h"
#include "icmp/HostEchoes.h"
#include "icmp/IcmpTexts.h"
#include "icmp/TICMPException.h"
#include "icmp/TPing.h"
#include "metrics/LinkMetrics.h"
#include "metrics/ListenAddress.h"
#include "metrics/MetricsServer.h"
#include "metrics/MetricsTexts.h"
#include "monitor/DegradedSettings.h"
#include "monitor/DegradedTexts.h"
#include "monitor/FastRuleTexts.h"
#include "monitor/HistoryStatusSource.h"
#include "monitor/MonitorHistory.h"
#include "monitor/MonitorHost.h"
#include "monitor/MonitorMetrics.h"
#include "monitor/MonitorStatus.h"
#include "monitor/MonitorTexts.h"
#include "monitor/PathReport.h"
#include "monitor/TargetTexts.h"
#include "monitor/TargetWatch.h"
#include "platform/AppDirectory.h"
#include "platform/Clock.h"
#include "platform/ErrorReport.h"
#include "platform/PeerText.h"
#include "platform/PlatformTexts.h"
#include "probe/ProbeTarget.h"
#include "smtp/SmtpClient.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

// The ping component, or nullptr with the reason it could not be made in *problem.
TPing* makePing(QObject* owner, QString* problem) {
    try {
        return new TPing(owner);
    } catch (const TICMPException& e) {
        *problem = QString::fromUtf8(e.what());
        return nullptr;
    }
}

std::unique_ptr<ProbeTransport> mainEchoes(TPing* ping, const QString& problem) {
    if (ping)
        return std::make_unique<PingTransport>(*ping);
    return std::make_unique<UnavailableTransport>(problem);
}

} // namespace

MonitorSession::MonitorSession(MonitorHost& host, AlarmSounder& sounder, SmsAlertHost& alertHost,
                               LogWriter writeLog, QObject* parent)
    : QObject(parent), Host(host), AlertHost(alertHost), WriteLog(std::move(writeLog)),
      FPing(makePing(this, &FPingProblem)), FEcho(FPing),
      FPingProbes(mainEchoes(FPing, FPingProblem)), FTicks(FTimer),
      FMonitor(host, FSettings, FEcho, FMainProbes, FTicks, sounder),
      FSmtpClient(new TSmtpClient(this)), FMailer(*FSmtpClient),
      FSms(new SmsMailChannel(alertHost, FMailer, [this] { return FEnding; })) {
    // The engine's events, and the tick, reach the monitor only while the session lasts.
    FTimer.setInterval(1000);
    connectGuarded(&FTimer, &QTimer::timeout, this, [this] {
        if (!FEnding)
            FMonitor.TimerTimer();
    });
    FSmtpClient->OnRequestDone = [this](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
        if (!FEnding)
            FSms->mainAlert().SmtpClientRequestDone(rq, code);
    };

    // SMS by mail is the first channel: its exchange starts before the others' first tries.
    FChannels.addChannel(FSms);
    FChannels.setSenderTag([this] { return AlertHost.SenderTag(); });
    FChannels.setAlertText([this] { return AlertHost.AlertText(); });
    // Repeats go by the clock: a stopped session's outages end, or they would repeat on.
    connect(&FMonitor, &LinkMonitor::SessionStopped, this, [this] { FChannels.endOutages(); });
    // The alert follows the monitor: the first alert at the SMS delay, repeats while the link
    // stays down, the recovery message when it comes back, through every channel.
    // A traced main host's alert waits a little for its outage's trace, as a target's does.
    connectGuarded(&FMonitor, &LinkMonitor::SmsAlertDue, this, [this] {
        const QString text = AlertHost.AlertText();
        const QString host = FMonitor.SessionAddress();
        FPaths.whenOutageTraced(host, [this, host, text] {
            if (FEnding)
                return;
            ErrorReport::run([&] {
                FChannels.mainPath(FPaths.outageForms(host));
                FChannels.alertDue(text);
            });
        });
    });
    connect(&FMonitor, &LinkMonitor::LinkWentDown, this, [this](const QString& target) {
        ErrorReport::run([&] {
            FChannels.linkWentDown(target, FMonitor.OutageStart());
            if (Out.linkWentDown && !FChannels.noticeHeld(target))
                Out.linkWentDown(target);
        });
    });
    connect(&FMonitor, &LinkMonitor::LinkCameUp, this, [this](const QString& target) {
        ErrorReport::run([&] {
            if (Out.linkCameUp)
                Out.linkCameUp(target);
            FChannels.linkCameUp(target, FMonitor.OutageEnd());
        });
    });
    connect(&FChannels, &AlertPolicy::line, this, &MonitorSession::ReportGuarded);
    // Before any probe of the session: the main host's ca_file when it is an https:// URL.
    connect(&FMonitor, &LinkMonitor::SessionStarted, this,
            [this] { ErrorReport::run([&] { LoadCaFiles(FTargets.settings(), false); }); });
    // The notice a hold kept back goes with the alert at its end; the page and metrics follow.
    connect(&FChannels, &AlertPolicy::stillDownAfterHold, this, [this](const QString& host) {
        if (Out.linkWentDown && !FEnding)
            ErrorReport::run([&] { Out.linkWentDown(host); });
    });
    connect(&FChannels, &AlertPolicy::holdsChanged, this, &MonitorSession::ShowHolds);
    // SMS by mail's outcomes name no channel, as its history rows and metrics always did.
    connect(&FChannels, &AlertPolicy::outcome, this, [this](const AlertOutcome& o) {
        ErrorReport::run([&] { o.channel.isEmpty() ? MessageResult(o) : ChannelResult(o); });
    });
    WireTargets();
    WireDegraded();
    connect(&FMonitor, &LinkMonitor::SessionStarted, this, &MonitorSession::ShowHolds);
    FDropLine.setSingleShot(true);
    FDropLine.setInterval(60'000);
    connect(&FDropLine, &QTimer::timeout, this, &MonitorSession::SayDrops);
}

// The extra targets follow the main session and raise the alert as the main host does, each
// outage on its own, naming its host.
void MonitorSession::WireTargets() {
    FTargets.setSmsDelay([this] { return FSettings.smsDelay(); });
    connect(&FMonitor, &LinkMonitor::SessionStarted, this,
            [this] { ErrorReport::run([&] { StartTargets(); }); });
    connect(&FMonitor, &LinkMonitor::SessionStopped, &FTargets, &TargetSet::stop);
    // The main host named in targets= with the fast rule: that watch judges it for the monitor.
    connect(&FTargets, &TargetSet::WatchZeroChanged, this, &MonitorSession::ListenToWatchZero);
    // While the main host answers, our uplink works, whatever the witnesses say.
    connect(&FMonitor, &LinkMonitor::SessionStarted, this,
            [this] { FTargets.setMainHostUp(std::nullopt); });
    connect(&FMonitor, &LinkMonitor::LinkWentDown, this,
            [this] { FTargets.setMainHostUp(false, FMonitor.OutageStart()); });
    connect(&FMonitor, &LinkMonitor::LinkCameUp, this,
            [this] { FTargets.setMainHostUp(true, FMonitor.OutageEnd()); });
    connect(&FTargets, &TargetSet::line, this, &MonitorSession::ReportGuarded);
    WirePaths();
    connect(&FTargets, &TargetSet::LinkWentDown, this, [this](const QString& host) {
        ErrorReport::run([&] {
            FChannels.targetWentDown(host, FTargets.outageStart(host), FTargets.downReason(host));
            FPaths.wentDown(host);
            if (Out.linkWentDown && !FChannels.noticeHeld(host))
                Out.linkWentDown(host);
        });
    });
    // A flapping host's one alert goes at once, as an outage of its own that ends when it
    // settles up (a host that settles down stays in that outage until its next reply).
    connect(&FTargets, &TargetSet::LinkFlapping, this, [this](const QString& host) {
        ErrorReport::run([&] {
            FChannels.targetWentDown(host, Clock::current().now(), FastRuleTexts::FlappingReason);
            FChannels.targetAlertDue(host, AlertHost.AlertText());
        });
    });
    connect(&FTargets, &TargetSet::LinkSettled, this, [this](const QString& host, bool up) {
        if (up)
            ErrorReport::run([&] { FChannels.targetCameUp(host, Clock::current().now()); });
    });
    // The same for the main host, when its flapping is watched.
    connect(&FMonitor, &LinkMonitor::LinkFlapping, this, [this](const QString& target) {
        ErrorReport::run([&] {
            FChannels.linkWentDown(target, Clock::current().now(), FastRuleTexts::FlappingReason);
            FChannels.alertDue(AlertHost.AlertText());
        });
    });
    connect(&FMonitor, &LinkMonitor::LinkSettled, this, [this](const QString& target, bool up) {
        FTargets.setMainHostUp(up);
        if (up)
            ErrorReport::run([&] { FChannels.linkCameUp(target, Clock::current().now()); });
    });
    // The alert waits a little for the outage's trace, to say where the path stops.
    connect(&FTargets, &TargetSet::AlertDue, this, [this](const QString& host) {
        const QString text = AlertHost.AlertText();
        FPaths.whenOutageTraced(host, [this, host, text] {
            if (FEnding)
                return;
            ErrorReport::run([&] {
                FChannels.targetPath(host, FPaths.outageForms(host));
                FChannels.targetAlertDue(host, text);
            });
        });
    });
    connect(&FTargets, &TargetSet::LinkCameUp, this, [this](const QString& host) {
        ErrorReport::run([&] {
            FPaths.cameUp(host);
            const QDateTime at = FTargets.outageEnd(host);
            if (Out.linkCameUp)
                Out.linkCameUp(host);
            FChannels.targetCameUp(host, at);
        });
    });
    // Alerts that travel over the uplink wait while no witness answers.
    connect(&FTargets, &TargetSet::UplinkChanged, this, [this](bool up) {
        if (FEnding)
            return; // nothing held goes out as the program ends
        ErrorReport::run([&] { FChannels.setUplinkUp(up); });
    });
}

// A host that answers but is unusable: its lines, and its own alert after its own delay.
void MonitorSession::WireDegraded() {
    connect(&FMonitor, &LinkMonitor::SessionStarted, this, [this] { JudgedHostsChanged(); });
    connect(&FMonitor, &LinkMonitor::SessionStopped, &FDegraded, &DegradedSet::stop);
    connect(&FMonitor, &LinkMonitor::SessionStopped, &FBaselineTimer, &QTimer::stop);
    connect(&FMonitor, &LinkMonitor::EchoJudged, &FDegraded, &DegradedSet::judged);
    connect(&FTargets, &TargetSet::EchoJudged, &FDegraded, &DegradedSet::judged);
    // A late reply takes its loss back; watch 0's goes by the main host's name, as its echoes do.
    connect(&FTargets, &TargetSet::EchoAnsweredLate, this, [this](const EchoOutcome& o) {
        EchoOutcome late = o;
        if (const TargetWatch* zero = FTargets.watchZero(); zero && zero->host() == o.Target)
            late.Target = FMonitor.SessionAddress();
        FDegraded.answeredLate(late);
    });
    connect(&FMonitor, &LinkMonitor::Unreachable, &FDegraded, &DegradedSet::wentDown);
    connect(&FTargets, &TargetSet::Unreachable, &FDegraded, &DegradedSet::wentDown);
    connect(&FDegraded, &DegradedSet::line, this, &MonitorSession::ReportGuarded);
    connect(&FDegraded, &DegradedSet::Raised, this,
            [this](const QString& host, const QDateTime& since, const QString& reason) {
                ErrorReport::run([&] { FChannels.degradedRaised(host, since, reason); });
                if (FMetrics)
                    FMetrics->setDegraded(host, true);
                if (host == FMonitor.SessionAddress() && FMonitor.LinkUp())
                    ShowMainDegraded(DegradedTexts::LinkDegraded.arg(host, reason), true);
            });
    connect(&FBaselines, &BaselineReader::read, this,
            [this](const QString& host, const MinuteSummary& day) {
                FDegraded.setBaseline(host, DegradedBaseline::fromSummary(day));
            });
    FBaselineTimer.setInterval(3600 * 1000);
    connect(&FBaselineTimer, &QTimer::timeout, this, &MonitorSession::AskBaselines);
    connect(&FDegraded, &DegradedSet::AlertDue, this, [this](const QString& host) {
        ErrorReport::run([&] { FChannels.degradedAlertDue(host); });
    });
    connect(&FDegraded, &DegradedSet::Cleared, this,
            [this](const QString& host, const QDateTime& at) {
                ErrorReport::run([&] { FChannels.degradedCleared(host, at); });
                if (FMetrics)
                    FMetrics->setDegraded(host, false);
                if (at.isValid() && host == FMonitor.SessionAddress() && FMonitor.LinkUp())
                    ShowMainDegraded(MonitorTexts::LinkUp + host, false);
            });
}

// The banner and the tray of a degraded main host: amber, back to green when it clears.
void MonitorSession::ShowMainDegraded(const QString& text, bool degraded) {
    const QString line = Timestamp::line(text);
    Host.SetBanner(degraded ? MonitorHost::Banner::Amber : MonitorHost::Banner::Green, line);
    Host.SetTrayHint(line);
}

// The hosts judged for DEGRADED follow the watched ones: the extra targets, and the main host.
void MonitorSession::JudgedHostsChanged() {
    const bool running = FMonitor.Running();
    FDegraded.setHosts(running && FTargets.running() ? FTargets.hosts() : QStringList(),
                       running ? FMonitor.SessionAddress() : QString());
    if (FMetrics)
        FMetrics->setDegradedHosts(FDegraded.hosts());
    AskBaselines();
    if (running && !FDegraded.hosts().isEmpty())
        FBaselineTimer.start();
    else
        FBaselineTimer.stop();
}

// The last day of each judged host's summaries, as the history holds them by now.
void MonitorSession::AskBaselines() {
    if (FHistory && !FEnding)
        FBaselines.ask(FHistory->fileName(), FDegraded.hosts(), Clock::current().nowMs());
}

// Each extra target's path: traced beside its echoes, its outage's trace in its DOWN line and
// its alerts.
void MonitorSession::WirePaths() {
    FTargets.setDownSuffix([this](const QString& host) { return FPaths.downSuffix(host); });
    connect(&FTargets, &TargetSet::EchoJudged, this, [this](const EchoOutcome& o) {
        ErrorReport::run([&] { FPaths.judged(o.Target, o); });
    });
    connect(&FMonitor, &LinkMonitor::SessionStopped, &FPaths, &TargetPaths::stop);
    connect(&FPaths, &TargetPaths::line, this, &MonitorSession::ReportGuarded);
    // A trace that ended after the first alert still reaches the repeats.
    connect(&FPaths, &TargetPaths::traced, this,
            [this](const QString& host, const TracedPath&, bool outage, int) {
                if (!outage)
                    return;
                if (host == FMonitor.SessionAddress())
                    FChannels.mainPath(FPaths.outageForms(host));
                else
                    FChannels.targetPath(host, FPaths.outageForms(host));
            });
    // A route change is a line; an alert only when asked.
    connect(&FPaths, &TargetPaths::routeChanged, this, [this](const QString& host, int hop) {
        if (FPaths.settings().AlertChanges && !FEnding)
            ErrorReport::run([&] { FChannels.pathChanged(host, PathReport::changed(host, hop)); });
    });
    // The main host, when asked: its path on a line of its own after the designed DOWN line.
    connect(&FMonitor, &LinkMonitor::SessionStarted, this,
            [this] { FPaths.keepHosts(TracedHosts()); });
    connect(&FMonitor, &LinkMonitor::EchoJudged, this, [this](const EchoOutcome& o) {
        ErrorReport::run([&] { FPaths.judged(o.Target, o); });
    });
    connect(&FMonitor, &LinkMonitor::LinkWentDown, this, [this](const QString& host) {
        ErrorReport::run([&] {
            FPaths.wentDown(host);
            const QString path = FPaths.downLine(host);
            if (!path.isEmpty())
                Report(path);
        });
    });
    connect(&FMonitor, &LinkMonitor::LinkCameUp, this,
            [this](const QString& host) { FPaths.cameUp(host); });
}

QStringList MonitorSession::TracedHosts() const {
    QStringList hosts = FTargets.running() ? FTargets.hosts() : QStringList();
    if (FPaths.settings().tracesMain() && FMonitor.Running())
        hosts.append(FMonitor.SessionAddress());
    return hosts;
}

// The monitor reports watch 0's verdicts as the main host's; the connections go with the watch.
void MonitorSession::ListenToWatchZero(TargetWatch* w) {
    if (!w)
        return;
    connect(w, &TargetWatch::judged, this,
            [this](const EchoOutcome& o) { ErrorReport::run([&] { FMonitor.FollowedEcho(o); }); });
    connect(w, &TargetWatch::wentDown, this, [this, w] {
        ErrorReport::run([&] { FMonitor.FollowedDown(w->judge().outageStart()); });
    });
    connect(w, &TargetWatch::cameUp, this,
            [this, w] { ErrorReport::run([&] { FMonitor.FollowedUp(w->judge().outageEnd()); }); });
    connect(w, &TargetWatch::downTick, this,
            [this](int ticks) { ErrorReport::run([&] { FMonitor.FollowedDownTick(ticks); }); });
}

TPing& MonitorSession::Ping() {
    if (!FPing)
        throw TICMPException(FPingProblem);
    return *FPing;
}

namespace {

// A host whose probes are ICMP echoes (not written as a URL).
bool echoed(const QString& host) {
    return !ProbeTarget::looksLikeUrl(host);
}

} // namespace

bool MonitorSession::OpenHostEchoes(const TargetSettings& settings) {
    if (FHostEchoes)
        return true;
    const QStringList hosts = settings.Targets + settings.Witness;
    if (std::none_of(hosts.begin(), hosts.end(), echoed))
        return false; // none needed: nothing to say
    QString reason;
    QString remedy;
    FHostEchoes = HostEchoes::open(&reason, &remedy);
    if (!FHostEchoes) {
        QString text = TargetTexts::NotWatched + reason;
        if (!remedy.isEmpty())
            text += QLatin1Char(' ') + remedy;
        Report(text);
        return false;
    }
    for (const QString& note : FHostEchoes->receiveQueueNotes())
        Report(note);
    connect(FHostEchoes.get(), &HostEchoes::repliesDropped, this, &MonitorSession::RepliesDropped);
    return true;
}

void MonitorSession::StartTargets() {
    if (!FTargets.configured())
        return;
    const TargetSettings& s = FTargets.settings();
    const bool echoes = OpenHostEchoes(s);
    const QStringList hosts = s.Targets + s.Witness;
    // Without echoes the URL hosts are still watched; with none of those, nothing is.
    if (!echoes &&
        std::none_of(hosts.begin(), hosts.end(), [](const QString& h) { return !echoed(h); }))
        return;
    FTargets.setWatchable([this](const QString& host) { return FHostEchoes || !echoed(host); });
    FTargets.stop(); // no watch holds a probe of the transport replaced below
    if (FHostEchoes) {
        if (!FProbes || FNoEchoes) {
            FProbes = std::make_unique<KindTransport>(*FHostEchoes, FUrlProbes);
            FNoEchoes.reset();
        }
    } else if (!FProbes) {
        FNoEchoes = std::make_unique<UnavailableTransport>(TargetTexts::NotWatched);
        FProbes = std::make_unique<KindTransport>(*FNoEchoes, FUrlProbes);
    }
    FTargets.setMainHost(FSettings.address());
    FTargets.start(*FProbes, FSettings.interval(), FSettings.timeout() * 1000);
    FPaths.keepHosts(TracedHosts());
    FMonitor.Follow(FTargets.judgesMainHost());
    TellHistoryTheFastHosts();
}

// Five echoes a second are kept raw for days, not months: the history knows which hosts.
void MonitorSession::TellHistoryTheFastHosts() {
    if (!FHistory)
        return;
    const TargetSettings& s = FTargets.settings();
    QStringList fast;
    if (s.Fast && FTargets.running()) {
        fast = s.Targets + s.Witness;
        if (FTargets.judgesMainHost())
            fast.append(FMonitor.SessionAddress());
    }
    FHistory->setFastTargets(fast);
}

// The kernel's drops go to the metrics at once and to a line at most once a minute, which says
// how many were dropped since the last one: under overload a line per lost echo would bury the
// list.
void MonitorSession::RepliesDropped(quint64 dropped, quint64 total) {
    if (FMetrics)
        FMetrics->setRepliesDropped(total);
    FDropsUnsaid += dropped;
    FDropsTotal = total;
    if (!FDropLine.isActive())
        SayDrops();
}

void MonitorSession::SayDrops() {
    if (FDropsUnsaid == 0)
        return;
    ReportGuarded(QString::fromLatin1(IcmpTexts::RepliesDropped)
                      .arg(std::exchange(FDropsUnsaid, 0))
                      .arg(FDropsTotal));
    FDropLine.start();
}

MonitorSession::~MonitorSession() {
    // Set first, so that lines and uplink changes raised by stopping the targets are dropped by
    // the handlers. FHistory is set to null before its object is deleted, so a result that arrives
    // meanwhile skips the history.
    FEnding = true;
    FTargets.stop();
    // Writes the history's last rows while the monitor it listens to still exists.
    delete std::exchange(FHistory, nullptr);
}

void MonitorSession::OpenLog(const QString& dir) {
    // Relative file names resolve against the current directory, so it is set before the log is
    // opened.
    AppDirectory::makeCurrent(dir);
    FLog.open(QString::fromLatin1(LifecycleText::kLogFileName));
}

bool MonitorSession::WriteLifecycleLine(const char* text) {
    return WriteLog(QString::fromLatin1(text), Timestamp::Pattern::WithoutSpace);
}

void MonitorSession::Report(const QString& text) {
    // The display gets a stamped line and the log the bare text, or the log's line would carry two
    // stamps. Displaying first keeps the line visible when the log write throws.
    Host.Display(Timestamp::line(text));
    Host.WriteLog(text);
}

// From a signal: a failed log write is the error report's to show.
void MonitorSession::ReportGuarded(const QString& text) {
    if (!FEnding)
        ErrorReport::run([&] { Report(text); });
}

void MonitorSession::LoadConf() {
    const QString problem = FConf.load(QString::fromLatin1(ConfFile::kFileName));
    if (!problem.isEmpty())
        Report(problem);
    QStringList problems;
    const TargetSettings targets = TargetSettings::read(FConf, &problems);
    FTargets.setSettings(targets);
    FMonitor.SetStateRule(targets.UpAfter, targets.FlapChanges, targets.FlapMinutes);
    FDegraded.setSettings(DegradedSettings::read(FConf, &problems));
    FPaths.setSettings(PathSettings::read(FConf, &problems));
    LoadMaintenance(&problems);
    for (const QString& line : problems)
        Report(line);
    LoadCaFiles(FTargets.settings(), true);
    WatchSilences();
}

// Each ca_file of the https:// hosts is read with the settings, never by a probe: at a load or a
// reload every file again, else only when the files named change.
void MonitorSession::LoadCaFiles(const TargetSettings& targets, bool again) {
    const QStringList files = UrlTransport::caFilesOf(targets.Targets + targets.Witness +
                                                      QStringList{FSettings.address()});
    if (!again && files == FCaFiles)
        return;
    FCaFiles = files;
    for (const QString& problem : FUrlProbes.loadCaFiles(files))
        Report(TargetTexts::CaFileLine.arg(problem));
}

// The windows of [maintenance]: a bad entry is said and left out, the others kept.
void MonitorSession::LoadMaintenance(QStringList* problems) {
    QList<MaintenanceWindow> windows = MaintenanceSchedule::read(FConf, problems);
    FWindowsSet = !windows.isEmpty();
    FChannels.setHoldsInUse(FWindowsSet || FSilencesPresent);
    FChannels.setMaintenance(std::move(windows));
    ShowHolds();
}

// The command writes its file beside the log and renames it into place: the directory's
// change says so, whatever became of the file's old inode.
void MonitorSession::WatchSilences() {
    if (!FSilenceWatch.directories().isEmpty())
        return;
    FSilenceWatch.addPath(QDir::currentPath());
    connect(&FSilenceWatch, &QFileSystemWatcher::directoryChanged, this,
            [this] { ErrorReport::run([&] { ReadSilences(); }); });
    // An editor that writes the file in place changes no entry of the directory.
    connect(&FSilenceWatch, &QFileSystemWatcher::fileChanged, this,
            [this] { ErrorReport::run([&] { ReadSilences(); }); });
    ReadSilences();
}

void MonitorSession::ReadSilences() {
    if (FEnding)
        return;
    const QString name = QString::fromLatin1(SilenceFile::kFileName);
    const QString file = QDir::current().absoluteFilePath(name);
    // The command's rename leaves the old file's watch behind: the new one is watched anew.
    if (!FSilenceWatch.files().contains(file) && QFileInfo::exists(file))
        FSilenceWatch.addPath(file);
    SilenceFile::Read r = SilenceFile::read(name, Clock::current().now());
    if (r.problems != FSilenceProblems) {
        FSilenceProblems = r.problems;
        for (const QString& line : std::as_const(r.problems))
            Report(PeerText::oneLine(line));
    }
    FSilencesPresent = r.present;
    FChannels.setHoldsInUse(FWindowsSet || FSilencesPresent);
    FChannels.setSilences(std::move(r.silences));
    ShowHolds();
}

// The metrics say which hosts' alerts are held now.
void MonitorSession::ShowHolds() {
    if (!FMetrics)
        return;
    QStringList held;
    QStringList hosts{FMonitor.SessionAddress()};
    hosts += FTargets.hosts();
    for (const QString& h : std::as_const(hosts))
        if (!h.isEmpty() && FChannels.holding(h))
            held.append(h);
    FMetrics->setSilenced(FChannels.holdsInUse(), held);
}

void MonitorSession::ApplyTargetSettings(const TargetSettings& settings) {
    LoadCaFiles(settings, false);
    FMonitor.SetStateRule(settings.UpAfter, settings.FlapChanges, settings.FlapMinutes);
    if (!FMonitor.Running()) {
        FTargets.setSettings(settings);
        return;
    }
    // Hosts that need echoes, newly named: the echoes open (the set starts again over them),
    // or the refusal is said again and those hosts are not watched.
    if (FTargets.running() && !FHostEchoes && OpenHostEchoes(settings)) {
        FTargets.stop();
        FTargets.setSettings(settings);
        StartTargets();
    } else if (FTargets.running())
        FTargets.apply(settings);
    else {
        FTargets.setSettings(settings);
        StartTargets();
    }
    FMonitor.Follow(FTargets.running() && FTargets.judgesMainHost());
    FChannels.keepTargets(FTargets.running() ? FTargets.hosts() : QStringList());
    FPaths.keepHosts(TracedHosts());
    TellHistoryTheFastHosts();
    JudgedHostsChanged();
    ShowHolds();
    if (FMetrics) {
        FMetrics->setExtraTargets(FTargets.running() ? FTargets.hosts() : QStringList());
        FMetrics->setUplink(FTargets.running() ? FTargets.uplinkUp() : std::nullopt);
    }
}

bool MonitorSession::Reload(const ConfFile& fresh) {
    FConf = fresh;
    const bool busy = FChannels.busy();
    if (!busy)
        ApplyAlertSettings();
    QStringList problems;
    const TargetSettings targets = TargetSettings::read(FConf, &problems);
    FDegraded.setSettings(DegradedSettings::read(FConf, &problems));
    const PathSettings paths = PathSettings::read(FConf, &problems);
    for (const QString& line : problems)
        Report(line);
    FPaths.setSettings(paths);
    LoadCaFiles(targets, true);
    ApplyTargetSettings(targets);
    QStringList more;
    LoadMaintenance(&more);
    for (const QString& line : more)
        Report(line);
    ReadSilences();
    return !busy;
}

void MonitorSession::ApplyAlertSettings() {
    QStringList problems;
    const AlertSettings settings = AlertSettings::read(FConf, &problems);
    // The channels change between messages only; a message under way finishes as it began.
    if (!FChannels.busy()) {
        PushChannels::apply(FChannels, FConf, &problems);
        ModemChannels::apply(
            FChannels, FConf, [this] { return AlertHost.CheckedNumbers(); }, &problems);
    }
    for (const QString& line : problems)
        Report(line);
    FChannels.setHoldMaxMinutes(settings.holdMaxMinutes);
    FSms->setSettings(settings);
    FChannels.setOnRecovery(settings.onRecovery);
    FChannels.setRepeatMinutes(settings.repeatMinutes);
    if (Out.desktopNotifications)
        Out.desktopNotifications(settings.notifyDesktop);
}

void MonitorSession::StartHistory() {
    // A bad value of the [history] section keeps its default and says so.
    QStringList problems;
    const HistorySettings settings = HistorySettings::read(FConf, &problems);
    for (const QString& p : problems)
        ReportGuarded(p);
    // The path is fixed now: the writer opens it later on its own thread.
    FHistory = new HistoryRecorder(
        QDir::current().absoluteFilePath(QString::fromLatin1(HistoryTexts::kFileName)), settings,
        this);
    connect(FHistory, &HistoryRecorder::Problem, this, &MonitorSession::ReportGuarded);
    FHistory->open();
    auto* history = new MonitorHistory(FMonitor, *FHistory, FHistory);
    history->addTargets(FTargets);
    history->addDegraded(FDegraded);
    history->addPaths(FPaths);
}

bool MonitorSession::StartMetrics(const ListenAddress& listen, const QString& program,
                                  int retrySeconds, QString* error) {
    FMetrics = std::make_unique<LinkMetrics>(program, QString::fromLatin1(BuildConfig::kVersion));
    new MonitorMetrics(FMonitor, *FMetrics, &FTargets);
    FMetrics->setDegradedHosts(FDegraded.hosts());
    LinkMetrics* m = FMetrics.get();
    FMetricsHttp = std::make_unique<MetricsServer>([m] { return m->exposition(); });
    // The status page beside /metrics: the monitor's state and the history (if kept by now).
    auto* status = new MonitorStatus(FMonitor, &FTargets, &FDegraded);
    status->setPaths(&FPaths);
    status->setHolds(&FChannels);
    ShowHolds();
    FMetricsHttp->setStatusService(std::make_unique<HistoryStatusService>(*status, FHistory));
    if (FMetricsHttp->listen(listen, error))
        return true;
    // A port clash costs the metrics, never the monitoring: it is tried again until it frees.
    if (error)
        *error += QString::fromLatin1(MetricsTexts::kTryingAgain).arg(retrySeconds);
    connect(FMetricsHttp.get(), &MetricsServer::nowListening, this, &MonitorSession::ReportGuarded);
    FMetricsHttp->keepTrying(listen, retrySeconds * 1000);
    return false;
}

void MonitorSession::MessageResult(const AlertOutcome& o) {
    if (FHistory)
        FHistory->recordAlert(o.recipient, o.sent, o.reason);
    if (FMetrics)
        FMetrics->alertMessage(o.sent, o.kind);
    if (Out.messageResult)
        Out.messageResult(o);
}

void MonitorSession::ChannelResult(const AlertOutcome& o) {
    if (FHistory)
        FHistory->recordAlert(o.recipient, o.sent, o.reason, o.channel);
    if (FMetrics)
        FMetrics->alertMessage(o.sent, o.kind, o.channel);
    if (Out.channelResult)
        Out.channelResult(o);
}

void MonitorSession::Stop() {
    FEnding = true;
    FMonitor.Halt();
    FTargets.stop();
    // The other channels go with what they had under way; SMS by mail only lets its numbers go,
    // as the window still shows them.
    FChannels.halt(); // no repeat and nothing held goes out as the program ends
    FSms->clearSmsLists();
    for (const QString& name : FChannels.channelNames())
        if (name != FSms->name())
            FChannels.removeChannel(name);
    FLog.close();
}
