#include "monitor/DesignedWatch.h"

#include "monitor/LinkMonitor.h"
#include "platform/Clock.h"

#include <QPointer>

DesignedWatch::DesignedWatch(const QString& host, ProbeTransport& probes, int intervalS,
                             int timeoutMs, QObject* parent)
    : TargetWatch(host, LinkMonitor::FailureThreshold, probes, parent),
      IntervalS(qMax(1, intervalS)), TimeoutMs(timeoutMs) {
    Timer.setInterval(1000);
    connect(&Timer, &QTimer::timeout, this, [this] {
        Ticks.Ticked();
        Schedule.tick();
    });
}

DesignedWatch::~DesignedWatch() {
    stop();
}

void DesignedWatch::start() {
    stop();
    Judge.start();
    Schedule.start();
    DownTicks = 0;
    Ticks.SetEnabled(true);
}

void DesignedWatch::stop() {
    Ticks.SetEnabled(false);
    if (Busy)
        Probes.cancel(Echo);
    Busy = false;
    Schedule.drop();
}

void DesignedWatch::tickCounted() {
    if (Judge.down())
        emit downTick(++DownTicks);
    else
        DownTicks = 0;
}

// The verdict resumes the tick, even one that comes inside send.
bool DesignedWatch::sendEcho() {
    Busy = true;
    Ticks.SetEnabled(false);
    SentAt = Clock::current().now();
    QPointer<DesignedWatch> self(this);
    Echo = Probes.send(Host, TimeoutMs, [self](const ProbeTransport::Result& r) {
        if (self)
            self->echoDone(r);
    });
    return true;
}

void DesignedWatch::echoDone(const ProbeTransport::Result& result) {
    if (!Busy)
        return;
    Busy = false;
    Ticks.SetEnabled(true);
    verdict(result, result.replied, SentAt);
    Schedule.resume();
}
