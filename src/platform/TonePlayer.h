#pragma once

// Plays a tone of a frequency and a length and returns when it has played. The alarm speaks to
// this seam; tests put a recorder behind it.
class TonePlayer {
public:
    virtual ~TonePlayer() = default;
    virtual void Beep(int frequencyHz, int durationMs) = 0;
    // Whether the last tone reached a device.
    virtual bool LastPlayed() const { return true; }
};
