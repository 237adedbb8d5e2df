#pragma once

#include "monitor/EchoOutcome.h"
#include "monitor/TargetJudge.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

class AlarmSounder;
class DesignedWatch;
class EchoSource;
class FlapGate;
class ProbeTransport;
class MonitorHost;
class MonitorSettings;
class TickTimer;

// One monitoring session at a time: Start and Stop, and the report of the main host's watch
// (watch 0): by the designed rule a DesignedWatch on the session's timer, its echoes through the
// ping component's transport (an address written as a URL through the probes of its kind); every
// verdict reported in the designed lines, banner, log, tray and window, and the down-time steps
// with the sound alarm. Runs on the UI thread; needs no display.
class LinkMonitor : public QObject {
    Q_OBJECT

public:
    static constexpr int FailureThreshold = 4;

    // Reads its values from settings when it needs each one, so a value written during a
    // session counts from that moment. echo sets the ping component (TTL, length) and keeps
    // its Tag; the echoes go through probes.
    LinkMonitor(MonitorHost& host, MonitorSettings& settings, EchoSource& echo,
                ProbeTransport& probes, TickTimer& timer, AlarmSounder& sounder,
                QObject* parent = nullptr);
    ~LinkMonitor() override;

    // The window's handlers forward here.
    void BstartStopClick();
    void TimerTimer();
    // The program ends: the timer stops and an echo still out is dropped without a line.
    void Halt();

    // The main host judged by another watch (the fast rule): this session sends no echoes of
    // its own and reports that watch's verdicts as its own, with every designed report of a
    // change (lines, banner, log, tray, mute, window, alarm, SMS delay) but no line per echo,
    // which at five a second would bury the list. Off again: the designed ticks resume.
    void Follow(bool on);
    bool Following() const { return FFollowing; }
    // The session's address as the designed lines show it (as the ping component does).
    QString SessionAddress() const { return FollowedTarget(); }
    void FollowedEcho(const EchoOutcome& outcome);
    void FollowedDown(const QDateTime& since);
    void FollowedUp(const QDateTime& at);
    void FollowedDownTick(int downTicks);

    // How the main host's state may change: replies in a row before it is up again after a
    // down, and flapping (more than flapChanges changes within flapMinutes are said once, until
    // they settle; 0: off). Unset (1, 0) the designed rule. Flapping counts from the next Start.
    void SetStateRule(int upAfter, int flapChanges, int flapMinutes);

    bool Running() const;
    bool LinkUp() const { return !FJudge.down(); }
    bool FirstCheck() const { return FJudge.firstCheck(); }
    bool PingBusy() const;
    // A tick is under way (waiting for the result of an echo it sent).
    bool TickPending() const;
    int FailCount() const; // the ping component's Tag
    int TickCount() const; // the timer's Tag
    int DownTicks() const { return FDownTicks; }
    // The outage's own span, which the DOWN report comes after: when the first failed echo of
    // the confirmed outage was sent (from LinkWentDown on), and when the first reply came
    // (from LinkCameUp on). Invalid before the first outage. On Clock::current().
    QDateTime OutageStart() const { return FJudge.outageStart(); }
    QDateTime OutageEnd() const { return FJudge.outageEnd(); }

signals:
    // The down-time tick whose DownTicks equals the SMS delay: the SMS alert starts here.
    void SmsAlertDue();
    // Every down-time tick, after SmsAlertDue: the count and the SMS delay it was judged by.
    void DownTickCounted(int downTicks, int smsDelay);
    // For history, metrics and notifications; raised once the host has shown and logged the event.
    void EchoJudged(const EchoOutcome& outcome);
    void LinkWentDown(const QString& target);
    void LinkCameUp(const QString& target);
    void SessionStarted(const QString& target);
    void SessionStopped(const QString& target);
    // The main host changes state too often (SetStateRule): said once instead of each change;
    // settled says its state once they are few again.
    void LinkFlapping(const QString& target);
    // Every down, LinkWentDown's and those a flapping host does not say.
    void Unreachable(const QString& target);
    void LinkSettled(const QString& target, bool up);

private:
    void Start();
    void Stop();
    void DropEcho();
    // Watch 0's verdicts by the designed rule, each reported as the designed monitor does.
    void ListenTo(DesignedWatch& watch);
    void WatchWentDown();
    void WatchCameUp();
    void WatchJudged(const EchoOutcome& outcome);
    void WatchDownTick(int downTicks);
    void ReportLinkDown(const QString& target);
    void ReportLinkUp(const QString& target);
    void SayLinkDown(const QString& target);
    void SayLinkUp(const QString& target);
    void ReportFlapping(const QString& target);
    void ReportSettled(bool up);
    bool Flapping() const;
    void DownTimeSteps();
    void SoundAlarm();
    void ReportSoundFault(const QString& which, const QString& reason);
    // A log write that fails must not cut the report short: the first failure is held and
    // raised once the whole report (state, banner, tray, signals) is done.
    void WriteLog(const QString& text);
    void RaiseHeldLogError();

    MonitorHost& Host;
    MonitorSettings& Settings;
    EchoSource& Echo;
    ProbeTransport& Probes;
    TickTimer& Timer;
    AlarmSounder& Sounder;

    // Watch 0's judge as last reported (the followed rule's verdicts while following); its count
    // of failures is mirrored in the ping component's Tag.
    TargetJudge FJudge;
    std::unique_ptr<DesignedWatch> FWatch;   // of the last session
    std::unique_ptr<DesignedWatch> FRetired; // of the session before it
    qint32 FDownTicks = 0;
    bool FSoundFaultReported = false; // once a session
    bool FFollowing = false;
    int FUpAfter = 1;
    int FFlapChanges = 0;
    int FFlapMinutes = 10;
    std::unique_ptr<FlapGate> FFlap; // of the session, while flapping is watched
    bool FRunning = false;           // a session runs
    QString FSessionAddress;         // as Start took it
    QString FollowedTarget() const;
    std::exception_ptr HeldLogError;
};
