#pragma once

#include "monitor/TickTimer.h"

class QTimer;

// The session timer over a QTimer: enabling starts a fresh period, as the tick expects. Allowed
// to, it sleeps through ticks that would only count (a program whose settings cannot change
// while it runs, netvigild), so an idle session wakes once an echo, not once a second.
class QTimerTickTimer : public TickTimer {
public:
    explicit QTimerTickTimer(QTimer& timer) : Timer(timer) {}
    void SetEnabled(bool enabled) override;
    bool Enabled() const override;
    bool SkipTicks(int ticks) override;
    void Ticked() override;
    void SetSkipsAllowed(bool allowed) { SkipsAllowed = allowed; }

private:
    void EndSkip();

    QTimer& Timer;
    bool SkipsAllowed = false;
    int Period = 0; // the tick's own period while a skip runs; 0: none runs
};
