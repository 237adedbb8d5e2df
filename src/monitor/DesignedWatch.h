#pragma once

#include "monitor/DesignedSchedule.h"
#include "monitor/QTimerTickTimer.h"
#include "monitor/TargetWatch.h"

#include <QTimer>
#include <cstdint>
#include <functional>

// A host on the main host's schedule and rule, its probes through a transport: down after
// LinkMonitor::FailureThreshold failures in a row.
class DesignedWatch : public TargetWatch, private DesignedSchedule::Steps {
    Q_OBJECT

public:
    DesignedWatch(const QString& host, ProbeTransport& probes, int intervalS, int timeoutMs,
                  QObject* parent);
    // Ticked from outside (tick()) on a timer it shares: the main host's, whose window shows
    // that timer; the interval is read at each tick.
    DesignedWatch(const QString& host, ProbeTransport& probes, std::function<int()> intervalS,
                  int timeoutMs, TickTimer& ticks, QObject* parent);
    ~DesignedWatch() override;

    void start() override { startCarrying(0); }
    // Failures counted in an earlier run count on from here.
    void startCarrying(int carriedFails);
    void stop() override;
    void tick();
    // Ticks again after a pause, judging on from judge's state (another rule's verdicts).
    void resumeAs(const TargetJudge& judge);

    bool busy() const { return Busy; }
    bool tickPending() const { return Schedule.pending(); }
    int tickCount() const { return Schedule.tickCount(); }

private:
    int failCount() const override { return Judge.failCount(); }
    bool linkUp() const override { return !Judge.down(); }
    bool echoBusy() const override { return Busy; }
    int interval() const override { return IntervalS(); }
    bool sendEcho() override;
    void tickCounted() override;
    void echoDone(const ProbeTransport::Result& result);

    const std::function<int()> IntervalS;
    const int TimeoutMs;
    QTimer Timer;
    QTimerTickTimer OwnTicks{Timer};
    TickTimer& Ticks;
    DesignedSchedule Schedule{*this, Ticks};
    std::uint64_t Echo = 0;
    bool Busy = false;
    int DownTicks = 0;
    QDateTime SentAt;
};
