/*
 * Passes each state change through the counter to decide whether it is reported, and while
 * flapping lasts keeps a one-shot timer running to notice when it settles.
 */
#include "monitor/FlapGate.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace {
qint64 nowMs() {
    return QDeadlineTimer::current().deadline();
}
} // namespace

FlapGate::FlapGate(int changes, int minutes, QObject* parent)
    : QObject(parent), Counter(changes, minutes) {
    Timer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, &FlapGate::check);
}

FlapGate::Pass FlapGate::pass(bool up) {
    Up = up;
    Pass p;
    // The first up of a start ends no state the host had: it is no change.
    if (!Seen) {
        Seen = true;
        if (up)
            return p;
    }
    p.report = !Counter.flapping();
    p.began = Counter.changed(nowMs()) == FlapCounter::Event::Began;
    if (p.began) {
        p.report = up && ReportedDown;
        arm();
    }
    if (p.report)
        ReportedDown = !up;
    return p;
}

void FlapGate::arm() {
    // A time already past gives 1 ms, not a negative interval.
    if (const auto at = Counter.nextCheckMs())
        Timer.start(int(std::max<qint64>(0, *at - nowMs()) + 1));
}

void FlapGate::check() {
    if (Counter.check(nowMs()) == FlapCounter::Event::Settled) {
        ReportedDown = !Up;
        emit settled(Up);
        return;
    }
    // Not settled yet: wait for the change that is now the oldest to leave the window.
    arm();
}
