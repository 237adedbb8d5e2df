#include "monitor/QTimerTickTimer.h"

#include <QTimer>

void QTimerTickTimer::SetEnabled(bool enabled) {
    EndSkip();
    if (!enabled)
        Timer.stop();
    else if (!Timer.isActive())
        Timer.start();
}

bool QTimerTickTimer::Enabled() const {
    return Timer.isActive();
}

bool QTimerTickTimer::SkipTicks(int ticks) {
    if (!SkipsAllowed || ticks <= 0 || !Timer.isActive() || Period != 0)
        return false;
    Period = Timer.interval();
    Timer.start(Period * (ticks + 1)); // from now, as the next period would have run
    return true;
}

void QTimerTickTimer::Ticked() {
    EndSkip();
}

// Back to the tick's own period; a running timer restarts with it, from now.
void QTimerTickTimer::EndSkip() {
    if (Period == 0)
        return;
    Timer.setInterval(Period);
    Period = 0;
}
