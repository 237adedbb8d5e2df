/*
 * Runs a one-second tick as a small state machine: Confirm, Schedule and Count in turn. send()
 * stops the timer and leaves the loop with Next already at the following step; echoDone() judges
 * the echo and resumes there. One tick may thus send two echoes, one after the other, before it is
 * counted.
 */
#include "monitor/DesignedWatch.h"

#include "monitor/LinkMonitor.h"
#include "platform/Clock.h"

#include <QPointer>

DesignedWatch::DesignedWatch(const QString& host, HostEchoes& echoes, int intervalS, int timeoutMs,
                             QObject* parent)
    : TargetWatch(host, LinkMonitor::FailureThreshold, echoes, parent),
      IntervalS(qMax(1, intervalS)), TimeoutMs(timeoutMs) {
    Timer.setInterval(1000);
    connect(&Timer, &QTimer::timeout, this, &DesignedWatch::tick);
}

DesignedWatch::~DesignedWatch() {
    stop();
}

void DesignedWatch::start() {
    stop();
    Judge.start();
    TickCount = 0;
    DownTicks = 0;
    Timer.start();
}

void DesignedWatch::stop() {
    Timer.stop();
    if (Busy)
        Echoes.cancel(Echo);
    Busy = false;
    Next = Step::None;
}

void DesignedWatch::tick() {
    Next = Step::Confirm;
    continueTick();
}

// The main host's tick, step by step; a step that sends an echo suspends it until the verdict.
void DesignedWatch::continueTick() {
    while (Next != Step::None) {
        switch (Next) {
        case Step::Confirm:
            Next = Step::Schedule;
            if (Judge.failCount() != 0 && !Busy)
                return send();
            break;
        case Step::Schedule:
            Next = Step::Count;
            // With an interval of 5, ticks 0, 5 and 10 send; the constructor's minimum of 1 keeps
            // the division valid.
            if (TickCount % IntervalS == 0 && !Busy)
                return send();
            break;
        case Step::Count:
            Next = Step::None;
            ++TickCount;
            if (Judge.down())
                emit downTick(++DownTicks);
            else
                DownTicks = 0;
            break;
        case Step::None:
            break;
        }
    }
}

void DesignedWatch::send() {
    Busy = true;
    Timer.stop();
    SentAt = Clock::current().now();
    QPointer<DesignedWatch> self(this);
    Echo = Echoes.send(Host, TimeoutMs, [self](const HostEchoes::Result& r) {
        if (self)
            self->echoDone(r);
    });
}

void DesignedWatch::echoDone(const HostEchoes::Result& result) {
    // A result that comes after stop() is dropped.
    if (!Busy)
        return;
    Busy = false;
    // The timer restarts before the verdict, so a stop() called by a listener wins: it clears Next
    // and continueTick() does nothing.
    Timer.start();
    verdict(result, result.replied, SentAt);
    continueTick();
}
