/*
 * Measures rendered tones for length, pitch, loudness and quiet ends, and checks that a missing
 * sound device leaves AlsaTonePlayer silent instead of failing. No test needs working audio.
 */
#include "platform/AlsaTonePlayer.h"
#include "platform/ToneSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Frequency from the rising zero crossings, interpolated between samples.
double MeasuredFrequency(const std::vector<std::int16_t>& s, int rate) {
    // A negative value means that no crossing has been found yet.
    double first = -1, last = -1;
    int rises = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            // The crossing lies where the straight line between the two samples reaches zero: from
            // -100 to 300 that is 0.25 of a sample after the first.
            const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0)
                first = at;
            last = at;
            ++rises;
        }
    }
    // n crossings enclose n - 1 periods. Fewer than two enclose none, and returning 0 avoids a
    // division by zero.
    return rises < 2 ? 0 : (rises - 1) * double(rate) / (last - first);
}

TEST(ToneSynth, RendersTheAlarmTonesAtTheirFrequencies) {
    for (int hz : {1400, 1600, 1800, 2000}) {
        SCOPED_TRACE(hz);
        const auto samples = ToneSynth::Render(hz, 50);
        // 50 ms is a twentieth of a second.
        ASSERT_EQ(samples.size(), std::size_t(ToneSynth::SampleRate / 20));
        EXPECT_NEAR(MeasuredFrequency(samples, ToneSynth::SampleRate), hz, 1.0);
        int peak = 0;
        for (auto v : samples)
            peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 8000); // audible, yet well below clipping
        EXPECT_LT(peak, 32000);
        // Fades in and out: no click at either end.
        EXPECT_EQ(samples.front(), 0);
        EXPECT_LT(std::abs(int(samples.back())), 200);
    }
}

TEST(ToneSynth, NothingToPlay) {
    EXPECT_TRUE(ToneSynth::Render(0, 50).empty());
    EXPECT_TRUE(ToneSynth::Render(1400, 0).empty());
    EXPECT_TRUE(ToneSynth::Render(-5, -5).empty());
}

TEST(AlsaTonePlayer, WithoutADeviceATonePlaysNothingAndReturns) {
    AlsaTonePlayer player("nv_no_such_pcm_device");
    player.Beep(1400, 50);
    EXPECT_FALSE(player.LastPlayed());
    player.Beep(1600, 50); // tries again, still quietly
    EXPECT_FALSE(player.LastPlayed());
}

} // namespace
