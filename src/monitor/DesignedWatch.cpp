/*
 * Probes one host on the designed schedule, with one echo out at a time. When a step of a tick
 * sends an echo, sendEcho turns the ticks off; echoDone turns them on again, hands on the verdict
 * and resumes the suspended tick. The ticks come from the watch's own timer or from a shared one,
 * depending on the constructor.
 */
#include "monitor/DesignedWatch.h"

#include "monitor/LinkMonitor.h"
#include "platform/Clock.h"

#include <QPointer>

DesignedWatch::DesignedWatch(const QString& host, ProbeTransport& probes, int intervalS,
                             int timeoutMs, QObject* parent)
    : TargetWatch(host, LinkMonitor::FailureThreshold, probes, parent),
      IntervalS([i = qMax(1, intervalS)] { return i; }), TimeoutMs(timeoutMs), Ticks(OwnTicks) {
    Timer.setInterval(1000);
    connect(&Timer, &QTimer::timeout, this, &DesignedWatch::tick);
}

DesignedWatch::DesignedWatch(const QString& host, ProbeTransport& probes,
                             std::function<int()> intervalS, int timeoutMs, TickTimer& ticks,
                             QObject* parent)
    : TargetWatch(host, LinkMonitor::FailureThreshold, probes, parent),
      IntervalS(std::move(intervalS)), TimeoutMs(timeoutMs), Ticks(ticks) {}

DesignedWatch::~DesignedWatch() {
    stop();
}

void DesignedWatch::startCarrying(int carriedFails) {
    // Cancels an echo still out, so that its result does not count in the new run.
    stop();
    Judge.start(carriedFails);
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

void DesignedWatch::tick() {
    Ticks.Ticked();
    Schedule.tick();
}

// Unlike startCarrying, this keeps the tick count and DownTicks as they were.
void DesignedWatch::resumeAs(const TargetJudge& judge) {
    Judge = judge;
    Ticks.SetEnabled(true);
}

void DesignedWatch::tickCounted() {
    if (Judge.down())
        emit downTick(++DownTicks);
    else
        DownTicks = 0;
}

// The verdict resumes the tick, even one that comes inside send.
bool DesignedWatch::sendEcho() {
    // Set before send, because the transport may call echoDone inside it, and echoDone ignores a
    // result while Busy is false.
    Busy = true;
    Ticks.SetEnabled(false);
    SentAt = Clock::current().nowUtc();
    QPointer<DesignedWatch> self(this);
    Echo = Probes.send(Host, TimeoutMs, [self](const ProbeTransport::Result& r) {
        if (self)
            self->echoDone(r);
    });
    // False when the verdict came inside send and no further echo is out; the nested resume() has
    // then run the tick's remaining steps, and the outer one finds nothing left.
    return Busy;
}

void DesignedWatch::echoDone(const ProbeTransport::Result& result) {
    if (!Busy)
        return;
    // Busy and the ticks are restored before the verdict goes out, so a stop() called by a
    // listener holds: it turns the ticks off again, and its drop() leaves the resume() below
    // nothing to do.
    Busy = false;
    Ticks.SetEnabled(true);
    try {
        verdict(result, result.replied, SentAt);
    } catch (...) {
        // A report that raised ends the tick where it was, as any handler's exception does.
        Schedule.drop();
        throw;
    }
    Schedule.resume();
}
