#pragma once

#include "monitor/DesignedSchedule.h"
#include "monitor/EchoOutcome.h"
#include "monitor/TargetJudge.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>

class AlarmSounder;
class EchoSource;
class MonitorHost;
class MonitorSettings;
class TickTimer;

// One monitoring session at a time: Start and Stop, the designed schedule over the ping
// component, every echo judged by the designed rule into link up and down, and the down-time
// steps with the sound alarm. Runs on the UI thread; needs no display.
class LinkMonitor : public QObject, private DesignedSchedule::Steps {
    Q_OBJECT

public:
    static constexpr int FailureThreshold = 4;

    // Reads its values from settings when it needs each one, so a value written during a
    // session counts from that moment.
    LinkMonitor(MonitorHost& host, MonitorSettings& settings, EchoSource& echo, TickTimer& timer,
                AlarmSounder& sounder, QObject* parent = nullptr);

    // The window's three handlers forward here.
    void BstartStopClick();
    void TimerTimer();
    void PingEchoReply(int Status);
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

    bool Running() const;
    bool LinkUp() const { return !FJudge.down(); }
    bool FirstCheck() const { return FJudge.firstCheck(); }
    bool PingBusy() const { return FPingBusy; }
    // A tick is under way (waiting for the result of an echo it sent).
    bool TickPending() const { return FSchedule.pending(); }
    int FailCount() const;                                  // the ping component's Tag
    int TickCount() const { return FSchedule.tickCount(); } // the timer's Tag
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

private:
    void Start();
    void Stop();
    // The schedule's steps: the designed ping component below it, the designed judge.
    int failCount() const override { return FJudge.failCount(); }
    bool linkUp() const override { return LinkUp(); }
    bool echoBusy() const override { return FPingBusy; }
    int interval() const override;
    bool sendEcho() override { return SendEcho(); }
    void tickCounted() override;
    bool SendEcho();
    void DropEcho();
    void Evaluate(int status, const QString& replyText, std::uint32_t roundTrip,
                  const QString& errorText);
    void ReportLinkDown(const QString& target);
    void ReportLinkUp(const QString& target);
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
    TickTimer& Timer;
    AlarmSounder& Sounder;

    // The designed rule; its count of failures is mirrored in the ping component's Tag.
    TargetJudge FJudge;
    DesignedSchedule FSchedule;
    bool FPingBusy = false;
    qint32 FDownTicks = 0;
    bool FSoundFaultReported = false; // once a session
    bool FFollowing = false;
    bool FRunning = false;   // a session runs
    QString FSessionAddress; // as Start took it
    QString FollowedTarget() const;
    bool FSending = false; // inside the echo source's SendPing
    // Counts reply events, so an echo that ended without one is noticed.
    std::uint64_t ReplyEvents = 0;
    QDateTime EchoSentAt; // of the echo being judged
    std::exception_ptr HeldLogError;
};
