#pragma once

#include <QString>

// The sound alarm's outputs.
class AlarmSounder {
public:
    virtual ~AlarmSounder() = default;
    // Returns when the tone has played.
    virtual void PlayTone(int frequencyHz, int durationMs) = 0;
    virtual void PlaySystemSound() = 0;
    // Why the last system sound could not play; empty when it played (or nothing is known).
    virtual QString SystemSoundFault() const { return {}; }
    // Why the last tones were silent; empty when they played (or nothing is known).
    virtual QString ToneFault() const { return {}; }
    // Lets the window handle what queued up while a tone played.
    virtual void ProcessPendingEvents() = 0;
};
