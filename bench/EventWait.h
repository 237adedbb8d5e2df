#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

// The clock and the wait of the benches that watch real paths through the event loop.
namespace nvbench {

// Milliseconds since the first call: every figure is a difference of two of these.
inline double nowMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(clock.nsecsElapsed()) / 1e6;
}

// Runs the event loop until pred holds (true) or ms pass (false).
template <class Pred> bool waitFor(Pred pred, int ms) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace nvbench
