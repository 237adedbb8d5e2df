#include "platform/AlsaTonePlayer.h"

#include "platform/ToneSynth.h"

#include <alsa/asoundlib.h>

namespace {

// ALSA prints to stderr when no device is there; a missing speaker is not worth a message.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* pcm(void* p) {
    return static_cast<snd_pcm_t*>(p);
}

} // namespace

AlsaTonePlayer::AlsaTonePlayer(std::string device) : Device(std::move(device)) {
    snd_lib_error_set_handler(quietAlsa);
}

AlsaTonePlayer::~AlsaTonePlayer() {
    Close();
}

bool AlsaTonePlayer::Open() {
    if (Pcm)
        return true;
    snd_pcm_t* handle = nullptr;
    if (snd_pcm_open(&handle, Device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    // 50 ms of latency keeps a 50 ms tone from waiting behind a long buffer.
    if (snd_pcm_set_params(handle, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                           ToneSynth::SampleRate, 1, 50000) < 0) {
        snd_pcm_close(handle);
        return false;
    }
    Pcm = handle;
    return true;
}

void AlsaTonePlayer::Close() {
    if (Pcm) {
        snd_pcm_close(pcm(Pcm));
        Pcm = nullptr;
    }
}

void AlsaTonePlayer::Beep(int frequencyHz, int durationMs) {
    Played = false;
    const auto samples = ToneSynth::Render(frequencyHz, durationMs);
    if (samples.empty() || !Open())
        return;
    snd_pcm_prepare(pcm(Pcm));
    std::size_t done = 0;
    while (done < samples.size()) {
        const snd_pcm_sframes_t n =
            snd_pcm_writei(pcm(Pcm), samples.data() + done, samples.size() - done);
        if (n < 0) {
            if (snd_pcm_recover(pcm(Pcm), int(n), 1) < 0) {
                Close(); // the device went away; the next tone opens it afresh
                return;
            }
            continue;
        }
        done += std::size_t(n);
    }
    // Beep returns when the tone has played.
    snd_pcm_drain(pcm(Pcm));
    Played = true;
}
