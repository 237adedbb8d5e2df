#pragma once

// The one-second timer that drives a session. Enabling a disabled timer restarts its period.
class TickTimer {
public:
    virtual ~TickTimer() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
};
