#pragma once

#include <cstdint>
#include <vector>

// Mono 16-bit samples of a sine tone, with short fades so that a tone starts and ends without a
// click.
namespace ToneSynth {

inline constexpr int SampleRate = 48000;

std::vector<std::int16_t> Render(int frequencyHz, int durationMs, int sampleRate = SampleRate);

} // namespace ToneSynth
