#pragma once

// The one-second timer that drives a session. Enabling a disabled timer restarts its period.
class TickTimer {
public:
    virtual ~TickTimer() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    // The next `ticks` ticks would do nothing but count: a timer that can, sleeps through them
    // and fires at the tick after them (true); the monitor then counts them at that tick.
    virtual bool SkipTicks(int ticks) {
        (void)ticks;
        return false;
    }
    // A tick came (before its steps run).
    virtual void Ticked() {}
};
