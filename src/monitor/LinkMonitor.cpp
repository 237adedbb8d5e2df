#include "monitor/LinkMonitor.h"

#include "icmp/Ipv4Address.h"
#include "monitor/AlarmSounder.h"
#include "monitor/DesignedWatch.h"
#include "monitor/EchoSource.h"
#include "monitor/FastRuleTexts.h"
#include "monitor/FlapGate.h"
#include "monitor/MonitorHost.h"
#include "monitor/MonitorSettings.h"
#include "monitor/MonitorTexts.h"
#include "monitor/TickTimer.h"
#include "platform/Clock.h"
#include "platform/DottedQuad.h"
#include "platform/Timestamp.h"
#include "probe/ProbeTarget.h"
#include "settings/MyUtils.h"

#include <exception>
#include <utility>

namespace T = MonitorTexts;

namespace {
QString stamped(const QString& text) {
    return Timestamp::line(text);
}
} // namespace

LinkMonitor::LinkMonitor(MonitorHost& host, MonitorSettings& settings, EchoSource& echo,
                         ProbeTransport& probes, TickTimer& timer, AlarmSounder& sounder,
                         QObject* parent)
    : QObject(parent), Host(host), Settings(settings), Echo(echo), Probes(probes), Timer(timer),
      Sounder(sounder), FJudge(FailureThreshold) {
    FJudge.stop(); // no session: up, no first check
}

LinkMonitor::~LinkMonitor() = default;

int LinkMonitor::FailCount() const {
    return Echo.Tag();
}

bool LinkMonitor::Running() const {
    return FRunning;
}

void LinkMonitor::BstartStopClick() {
    if (Running())
        Stop();
    else
        Start();
}

void LinkMonitor::Start() {
    const QString address = Settings.address();
    // A URL (tcp://, http(s)://, dns://) is probed beyond ICMP by the same rule; anything else
    // is the designed IPv4 address.
    if (ProbeTarget::looksLikeUrl(address)) {
        QString why;
        if (!ProbeTarget::parse(address, &why)) {
            Host.ShowMessage(T::NotValidTarget.arg(why));
            return;
        }
    } else if (!MyUtils::IsValidIPv4(address)) {
        Host.ShowMessage(T::NotValidIp);
        return;
    }
    if (Settings.interval() <= Settings.timeout()) {
        Host.ShowMessage(T::IntervalTooShort);
        return;
    }
    FSessionAddress = address;
    Host.Display(stamped(T::StartLine + address));
    WriteLog(T::StartLine + address);
    Host.SetTrayHint(T::LineMonitoring);
    Echo.Configure(address, Settings.timeout() * 1000, Settings.ttl(), Settings.length());
    // The last session's watch may still be inside its own report (a Start from the events the
    // alarm lets through): it goes at the next Start.
    FRetired = std::move(FWatch);
    FWatch = std::make_unique<DesignedWatch>(
        address, Probes, [this] { return Settings.interval(); }, Settings.timeout() * 1000, Timer,
        nullptr);
    ListenTo(*FWatch);
    FWatch->setUpAfter(FUpAfter);
    FFlap.reset();
    if (FFlapChanges > 0) {
        FFlap = std::make_unique<FlapGate>(FFlapChanges, FFlapMinutes, nullptr);
        connect(FFlap.get(), &FlapGate::settled, this, &LinkMonitor::ReportSettled);
    }
    // Failures carried from an earlier session count from here.
    FWatch->startCarrying(Echo.Tag());
    FJudge = FWatch->judge();
    FSoundFaultReported = false;
    FDownTicks = 0;
    FRunning = true;
    Host.SetStartStopCaption(T::CaptionStop);
    Host.SetBanner(MonitorHost::Banner::White, T::LineMonitoring);
    Host.SetSettingsEnabled(false);
    emit SessionStarted(address);
    RaiseHeldLogError();
}

void LinkMonitor::Stop() {
    FFollowing = false;
    FJudge.stop();
    Timer.SetEnabled(false);
    DropEcho();
    const QString address = Settings.address();
    Host.Display(stamped(T::StopLine + address));
    WriteLog(T::StopLine + address);
    Host.SetTrayHint(T::Idle);
    FRunning = false;
    Host.SetStartStopCaption(T::CaptionStart);
    Host.SetBanner(MonitorHost::Banner::White, T::Idle);
    Host.SetSettingsEnabled(true);
    FDownTicks = 0;
    FFlap.reset();
    emit SessionStopped(address);
    RaiseHeldLogError();
}

// What the user means at once: an echo still out ends without a line, and the tick that sent
// it does not go on.
void LinkMonitor::DropEcho() {
    if (FWatch)
        FWatch->stop();
}

bool LinkMonitor::PingBusy() const {
    return FWatch && FWatch->busy();
}

bool LinkMonitor::TickPending() const {
    return FWatch && FWatch->tickPending();
}

int LinkMonitor::TickCount() const {
    return FWatch ? FWatch->tickCount() : 0;
}

void LinkMonitor::Halt() {
    Timer.SetEnabled(false);
    DropEcho();
}

void LinkMonitor::Follow(bool on) {
    if (on == FFollowing || !Running())
        return;
    FFollowing = on;
    if (on)
        DropEcho();
    else if (FWatch)
        FWatch->resumeAs(FJudge); // judging on from the followed verdicts
}

// The address as the ping component shows it, though it never sent an echo this session.
QString LinkMonitor::FollowedTarget() const {
    const std::uint32_t a = Ipv4Address::parse(FSessionAddress);
    return a == Ipv4Address::None ? FSessionAddress : DottedQuad::toText(a);
}

void LinkMonitor::FollowedEcho(const EchoOutcome& outcome) {
    if (!FFollowing)
        return;
    EchoOutcome o = outcome;
    o.Target = FollowedTarget();
    if (o.Success)
        FJudge.answeredElsewhere();
    emit EchoJudged(o);
}

void LinkMonitor::FollowedDown(const QDateTime& since) {
    if (!FFollowing)
        return;
    FJudge.wentDown(since);
    Echo.SetTag(FJudge.failCount());
    ReportLinkDown(FollowedTarget());
    RaiseHeldLogError();
}

void LinkMonitor::FollowedUp(const QDateTime& at) {
    if (!FFollowing)
        return;
    FJudge.cameUp(at);
    ReportLinkUp(FollowedTarget());
    RaiseHeldLogError();
}

void LinkMonitor::FollowedDownTick(int downTicks) {
    if (!FFollowing || LinkUp() || Flapping())
        return;
    FDownTicks = downTicks - 1;
    DownTimeSteps();
}

void LinkMonitor::TimerTimer() {
    Timer.Ticked();
    if (FFollowing || !FWatch)
        return;
    FWatch->tick();
}

void LinkMonitor::ListenTo(DesignedWatch& w) {
    connect(&w, &TargetWatch::wentDown, this, &LinkMonitor::WatchWentDown);
    connect(&w, &TargetWatch::cameUp, this, &LinkMonitor::WatchCameUp);
    connect(&w, &TargetWatch::judged, this, &LinkMonitor::WatchJudged);
    connect(&w, &TargetWatch::downTick, this, &LinkMonitor::WatchDownTick);
}

// The state change comes before its echo's line; the held log error is raised after that line.
void LinkMonitor::WatchWentDown() {
    FJudge = FWatch->judge();
    Echo.SetTag(FJudge.failCount());
    ReportLinkDown(FollowedTarget());
}

void LinkMonitor::WatchCameUp() {
    FJudge = FWatch->judge();
    FDownTicks = 0;
    ReportLinkUp(FollowedTarget());
}

void LinkMonitor::WatchJudged(const EchoOutcome& outcome) {
    FJudge = FWatch->judge();
    const ProbeTransport::Result& r = FWatch->lastResult();
    EchoOutcome o = outcome;
    o.Target = FollowedTarget();
    if (o.Success)
        // The engine's whole milliseconds, as it measures them.
        Host.Display(
            stamped(o.ReplyFrom + T::OkDelay + QString::number(r.roundTripUs / 1000) + T::Ms));
    else if (r.replyFrom.isEmpty() && ProbeTarget::looksLikeUrl(FSessionAddress))
        // Nothing answered a probe beyond ICMP: the line names its target, not 0.0.0.0.
        Host.Display(stamped(FSessionAddress + T::ErrorArrow + r.error));
    else
        Host.Display(stamped(o.ReplyFrom + T::ErrorArrow + r.error));
    Echo.SetTag(FJudge.failCount());
    emit EchoJudged(o);
    RaiseHeldLogError();
}

void LinkMonitor::WatchDownTick(int downTicks) {
    if (Flapping())
        return; // its one alert has gone, and its alarm is not sounded change by change
    FDownTicks = downTicks - 1;
    DownTimeSteps();
}

// While the host flaps its changes are not said one by one; the change that begins it is said
// only when it ends an outage already said.
void LinkMonitor::ReportLinkDown(const QString& target) {
    const FlapGate::Pass pass = FFlap ? FFlap->pass(false) : FlapGate::Pass{};
    if (pass.report)
        SayLinkDown(target);
    if (pass.began)
        ReportFlapping(target);
    emit Unreachable(target);
}

void LinkMonitor::ReportLinkUp(const QString& target) {
    const FlapGate::Pass pass = FFlap ? FFlap->pass(true) : FlapGate::Pass{};
    if (pass.report)
        SayLinkUp(target);
    if (pass.began)
        ReportFlapping(target);
}

void LinkMonitor::SayLinkDown(const QString& target) {
    Settings.setMute(false);
    Host.Display(stamped(T::LinkDown + target));
    Host.SetBanner(MonitorHost::Banner::Red, stamped(T::LinkDown + target));
    WriteLog(T::LinkDown + target);
    Host.SetTrayHint(stamped(T::LinkDown + target));
    Host.RestoreWindow();
    emit LinkWentDown(target);
}

void LinkMonitor::SayLinkUp(const QString& target) {
    Host.Display(stamped(T::LinkUp + target));
    Host.SetBanner(MonitorHost::Banner::Green, stamped(T::LinkUp + target));
    WriteLog(T::LinkUp + target);
    Host.SetTrayHint(stamped(T::LinkUp + target));
    emit LinkCameUp(target);
}

bool LinkMonitor::Flapping() const {
    return FFlap && FFlap->flapping();
}

void LinkMonitor::SetStateRule(int upAfter, int flapChanges, int flapMinutes) {
    FUpAfter = upAfter;
    FFlapChanges = flapChanges;
    FFlapMinutes = flapMinutes;
    FJudge.setUpAfter(upAfter);
    if (FWatch)
        FWatch->setUpAfter(upAfter);
}

// A host that flaps is a failing link: red, once, with its one alert.
void LinkMonitor::ReportFlapping(const QString& target) {
    const QString text = FastRuleTexts::Flapping + target;
    Host.Display(stamped(text));
    Host.SetBanner(MonitorHost::Banner::Red, stamped(text));
    WriteLog(text);
    Host.SetTrayHint(stamped(text));
    emit LinkFlapping(target);
}

// From the gate's timer: a log write that fails is held for the next report to raise.
void LinkMonitor::ReportSettled(bool up) {
    const QString target = FollowedTarget();
    const QString text = FastRuleTexts::Settled + target +
                         (up ? FastRuleTexts::SettledUp : FastRuleTexts::SettledDown);
    Host.Display(stamped(text));
    Host.SetBanner(up ? MonitorHost::Banner::Green : MonitorHost::Banner::Red, stamped(text));
    WriteLog(text);
    Host.SetTrayHint(stamped(text));
    emit LinkSettled(target, up);
}

void LinkMonitor::WriteLog(const QString& text) {
    try {
        Host.WriteLog(text);
    } catch (...) {
        if (!HeldLogError)
            HeldLogError = std::current_exception();
    }
}

void LinkMonitor::RaiseHeldLogError() {
    if (HeldLogError)
        std::rethrow_exception(std::exchange(HeldLogError, nullptr));
}

void LinkMonitor::DownTimeSteps() {
    ++FDownTicks;
    const int smsDelay = Settings.smsDelay();
    if (FDownTicks == smsDelay)
        emit SmsAlertDue();
    emit DownTickCounted(FDownTicks, smsDelay);
    if (!Settings.mute() && !PingBusy())
        SoundAlarm();
}

void LinkMonitor::SoundAlarm() {
    switch (Settings.sound()) {
    case 0:
        for (int i = 1; i <= 4; ++i) {
            Sounder.PlayTone(1200 + 200 * i, 50);
            Sounder.ProcessPendingEvents();
        }
        ReportSoundFault(T::ToneAlarmCannotSound, Sounder.ToneFault());
        break;
    case 1:
        Sounder.PlaySystemSound();
        ReportSoundFault(T::AlarmCannotSound, Sounder.SystemSoundFault());
        break;
    default:
        break;
    }
}

void LinkMonitor::ReportSoundFault(const QString& which, const QString& reason) {
    // A silent alarm is told, once a session: every down tick would bury the list.
    if (reason.isEmpty() || FSoundFaultReported)
        return;
    FSoundFaultReported = true;
    Host.Display(stamped(which + reason));
    Host.WriteLog(which + reason);
}
