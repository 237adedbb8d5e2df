/*
 * Computes a sine wave sample by sample and scales both ends with a linear ramp; a zero or
 * negative argument gives no samples.
 */
#include "platform/ToneSynth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ToneSynth {

std::vector<std::int16_t> Render(int frequencyHz, int durationMs, int sampleRate) {
    if (frequencyHz <= 0 || durationMs <= 0 || sampleRate <= 0)
        return {};
    // Multiplied in 64 bits: 48000 * 100000 ms would overflow an int.
    const auto count = static_cast<std::size_t>(std::int64_t(sampleRate) * durationMs / 1000);
    // 2 ms, or 96 samples at 48000, but at most half of a very short tone.
    const std::size_t fade = std::min<std::size_t>(count / 2, std::size_t(sampleRate) / 500);
    const double amplitude = 0.4 * 32767.0;
    const double step = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        double gain = 1.0;
        if (i < fade)
            gain = double(i) / double(fade);
        else if (count - i <= fade)
            gain = double(count - i - 1) / double(fade);
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * gain * std::sin(step * i)));
    }
    return samples;
}

} // namespace ToneSynth
