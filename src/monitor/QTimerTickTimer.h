#pragma once

#include "monitor/TickTimer.h"

class QTimer;

// The session timer over a QTimer: enabling starts a fresh period, as the tick expects.
class QTimerTickTimer : public TickTimer {
public:
    explicit QTimerTickTimer(QTimer& timer) : Timer(timer) {}
    void SetEnabled(bool enabled) override;
    bool Enabled() const override;

private:
    QTimer& Timer;
};
