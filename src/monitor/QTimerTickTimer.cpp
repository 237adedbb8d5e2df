/*
 * Switches a borrowed QTimer; enabling a running one leaves its current period undisturbed.
 */
#include "monitor/QTimerTickTimer.h"

#include <QTimer>

void QTimerTickTimer::SetEnabled(bool enabled) {
    if (!enabled)
        Timer.stop();
    else if (!Timer.isActive())
        Timer.start();
}

bool QTimerTickTimer::Enabled() const {
    return Timer.isActive();
}
