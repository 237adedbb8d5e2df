#include "monitor/LinkMonitor.h"

#include "icmp/Ipv4Address.h"
#include "monitor/AddrToDotted.h"
#include "monitor/AlarmSounder.h"
#include "monitor/EchoSource.h"
#include "monitor/MonitorHost.h"
#include "monitor/MonitorSettings.h"
#include "monitor/MonitorTexts.h"
#include "monitor/TickTimer.h"
#include "platform/Clock.h"
#include "platform/DottedQuad.h"
#include "platform/Timestamp.h"
#include "settings/MyUtils.h"

#include <exception>
#include <utility>

namespace T = MonitorTexts;

namespace {
// IP_REQ_TIMED_OUT: what a failed echo without a status of its own is recorded as.
constexpr std::uint32_t kIpStatusTimedOut = 11010;

QString stamped(const QString& text) {
    return Timestamp::line(text);
}
} // namespace

LinkMonitor::LinkMonitor(MonitorHost& host, MonitorSettings& settings, EchoSource& echo,
                         TickTimer& timer, AlarmSounder& sounder, QObject* parent)
    : QObject(parent), Host(host), Settings(settings), Echo(echo), Timer(timer), Sounder(sounder),
      FJudge(FailureThreshold), FSchedule(*this, timer) {
    FJudge.stop(); // no session: up, no first check
}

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
    if (!MyUtils::IsValidIPv4(address)) {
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
    // Failures carried from an earlier session count from here.
    FJudge.start(Echo.Tag());
    FPingBusy = false;
    FSchedule.start();
    FSoundFaultReported = false;
    Timer.SetEnabled(true);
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
    emit SessionStopped(address);
    RaiseHeldLogError();
}

// What the user means at once: an echo still out ends without a line, and the tick that sent
// it does not go on.
void LinkMonitor::DropEcho() {
    Echo.AbortPing();
    FPingBusy = false;
    FSchedule.drop();
}

void LinkMonitor::Halt() {
    Timer.SetEnabled(false);
    DropEcho();
}

void LinkMonitor::Follow(bool on) {
    if (on == FFollowing || !Running())
        return;
    FFollowing = on;
    if (on) {
        Timer.SetEnabled(false);
        DropEcho();
    } else {
        Timer.SetEnabled(true);
    }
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
    if (!FFollowing || LinkUp())
        return;
    FDownTicks = downTicks - 1;
    DownTimeSteps();
}

void LinkMonitor::TimerTimer() {
    Timer.Ticked();
    if (FFollowing)
        return;
    FSchedule.tick();
}

int LinkMonitor::interval() const {
    return Settings.interval();
}

void LinkMonitor::tickCounted() {
    if (LinkUp())
        FDownTicks = 0;
    else
        DownTimeSteps();
}

// True while the echo is out; false when it has already been judged.
bool LinkMonitor::SendEcho() {
    FPingBusy = true;
    Timer.SetEnabled(false);
    EchoSentAt = Clock::current().now();
    const std::uint64_t repliesBefore = ReplyEvents;
    int underWay = 0;
    FSending = true;
    try {
        underWay = Echo.SendPing();
    } catch (...) {
        FSending = false;
        // An exception out of our own reply handling (a failed log write) is the application's
        // to report, but the session must not stay with its timer off.
        if (ReplyEvents != repliesBefore) {
            if (FPingBusy) {
                FPingBusy = false;
                Timer.SetEnabled(true);
            }
            throw;
        }
        QString reason = T::UnknownEchoError;
        try {
            throw;
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        } catch (...) {
        }
        Evaluate(0, T::NoReplyAddress, 0, reason);
        return false;
    }
    FSending = false;
    if (ReplyEvents != repliesBefore)
        return false;
    // No echo went out (the target had no address): a failed echo, so the session goes on.
    if (underWay == 0) {
        Evaluate(0, T::NoReplyAddress, 0, Echo.LastErrorText());
        return false;
    }
    return FPingBusy;
}

void LinkMonitor::PingEchoReply(int Status) {
    ++ReplyEvents;
    try {
        Evaluate(Status, AddrToDotted(Echo.ReplyAddress()), Echo.RoundTripTime(),
                 Echo.LastErrorText());
    } catch (...) {
        if (!FSending)
            FSchedule.drop();
        throw;
    }
    // From the event loop: the tick that sent the echo goes on.
    if (!FSending && FSchedule.pending())
        FSchedule.resume();
}

void LinkMonitor::Evaluate(int status, const QString& replyText, std::uint32_t roundTrip,
                           const QString& errorText) {
    const QString target = Echo.TargetIP();
    // Whatever the report below raises, the echo is over and the timer runs again.
    struct EchoEnd {
        LinkMonitor& m;
        ~EchoEnd() {
            m.FPingBusy = false;
            m.Timer.SetEnabled(true);
        }
    } end{*this};

    EchoOutcome outcome;
    outcome.Time = Clock::current().now().toUTC();
    outcome.Target = target;
    outcome.ReplyFrom = replyText;
    outcome.Success = !(replyText != target || status == 0);
    if (outcome.Success) {
        outcome.RoundTripUs = Echo.RoundTripMicros();
        outcome.Ttl = Echo.ReplyTtl();
    } else {
        // A failure without a status of its own (a reply from another node) counts as lost.
        const std::uint32_t ipStatus = Echo.ReplyStatus();
        outcome.IpStatus = ipStatus != 0 ? ipStatus : kIpStatusTimedOut;
    }

    if (!outcome.Success) {
        const TargetJudge::Change change = FJudge.failed(EchoSentAt);
        Echo.SetTag(FJudge.failCount());
        if (change == TargetJudge::Change::WentDown)
            ReportLinkDown(target);
        Host.Display(stamped(replyText + T::ErrorArrow + errorText));
        emit EchoJudged(outcome);
    } else {
        if (FJudge.replied(Clock::current().now()) == TargetJudge::Change::CameUp)
            ReportLinkUp(target);
        Host.Display(stamped(replyText + T::OkDelay + QString::number(roundTrip) + T::Ms));
        Echo.SetTag(0);
        emit EchoJudged(outcome);
    }
    RaiseHeldLogError();
}

void LinkMonitor::ReportLinkDown(const QString& target) {
    Settings.setMute(false);
    Host.Display(stamped(T::LinkDown + target));
    Host.SetBanner(MonitorHost::Banner::Red, stamped(T::LinkDown + target));
    WriteLog(T::LinkDown + target);
    Host.SetTrayHint(stamped(T::LinkDown + target));
    Host.RestoreWindow();
    emit LinkWentDown(target);
}

void LinkMonitor::ReportLinkUp(const QString& target) {
    Host.Display(stamped(T::LinkUp + target));
    Host.SetBanner(MonitorHost::Banner::Green, stamped(T::LinkUp + target));
    WriteLog(T::LinkUp + target);
    Host.SetTrayHint(stamped(T::LinkUp + target));
    emit LinkCameUp(target);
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
    if (!Settings.mute() && !FPingBusy)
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
