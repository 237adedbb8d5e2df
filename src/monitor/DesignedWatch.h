#pragma once

#include "monitor/TargetWatch.h"

#include <QTimer>
#include <cstdint>

// The main host's schedule for another host: a one-second tick that sends an echo every
// `interval` ticks and, while echoes fail, a confirmation echo each tick; the tick waits for
// its echo. Down after LinkMonitor::FailureThreshold failures in a row.
class DesignedWatch : public TargetWatch {
    Q_OBJECT
    enum class Step { None, Confirm, Schedule, Count };

public:
    DesignedWatch(const QString& host, HostEchoes& echoes, int intervalS, int timeoutMs,
                  QObject* parent);
    ~DesignedWatch() override;

    void start() override;
    void stop() override;

private:
    void tick();
    void continueTick();
    void send();
    void echoDone(const HostEchoes::Result& result);

    const int IntervalS;
    const int TimeoutMs;
    QTimer Timer;
    Step Next = Step::None;
    std::uint64_t Echo = 0;
    bool Busy = false;
    int TickCount = 0;
    int DownTicks = 0;
    QDateTime SentAt;
};
