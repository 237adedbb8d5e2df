#pragma once

#include "platform/TonePlayer.h"

#include <string>

// Tones on an ALSA PCM device ("default", which PipeWire and PulseAudio serve). Without a usable
// device a tone is silently nothing.
class AlsaTonePlayer : public TonePlayer {
public:
    explicit AlsaTonePlayer(std::string device = "default");
    ~AlsaTonePlayer() override;
    AlsaTonePlayer(const AlsaTonePlayer&) = delete;
    AlsaTonePlayer& operator=(const AlsaTonePlayer&) = delete;

    void Beep(int frequencyHz, int durationMs) override;

    bool LastPlayed() const override { return Played; }

private:
    bool Open();
    void Close();

    std::string Device;
    void* Pcm = nullptr; // snd_pcm_t*
    bool Played = false;
};
