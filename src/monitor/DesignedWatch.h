#pragma once

#include "monitor/DesignedSchedule.h"
#include "monitor/QTimerTickTimer.h"
#include "monitor/TargetWatch.h"

#include <QTimer>
#include <cstdint>

// Another host on the main host's schedule and rule, its probes through a transport: down after
// LinkMonitor::FailureThreshold failures in a row.
class DesignedWatch : public TargetWatch, private DesignedSchedule::Steps {
    Q_OBJECT

public:
    DesignedWatch(const QString& host, ProbeTransport& probes, int intervalS, int timeoutMs,
                  QObject* parent);
    ~DesignedWatch() override;

    void start() override;
    void stop() override;

private:
    int failCount() const override { return Judge.failCount(); }
    bool linkUp() const override { return !Judge.down(); }
    bool echoBusy() const override { return Busy; }
    int interval() const override { return IntervalS; }
    bool sendEcho() override;
    void tickCounted() override;
    void echoDone(const ProbeTransport::Result& result);

    const int IntervalS;
    const int TimeoutMs;
    QTimer Timer;
    QTimerTickTimer Ticks{Timer};
    DesignedSchedule Schedule{*this, Ticks};
    std::uint64_t Echo = 0;
    bool Busy = false;
    int DownTicks = 0;
    QDateTime SentAt;
};
