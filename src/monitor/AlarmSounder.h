#pragma once

// The sound alarm's outputs.
class AlarmSounder {
public:
    virtual ~AlarmSounder() = default;
    // Returns when the tone has played.
    virtual void PlayTone(int frequencyHz, int durationMs) = 0;
    virtual void PlaySystemSound() = 0;
    // Lets the window handle what queued up while a tone played.
    virtual void ProcessPendingEvents() = 0;
};
