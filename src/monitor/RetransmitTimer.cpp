/*
 * Keeps a smoothed round trip and its deviation in microseconds and derives the echo timeout from
 * them in whole milliseconds.
 */
#include "monitor/RetransmitTimer.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kAlpha = 1.0 / 8;
constexpr double kBeta = 1.0 / 4;
constexpr double kK = 4;
constexpr double kGranularityUs = 1000; // our timers tick in milliseconds
} // namespace

void RetransmitTimer::sample(std::int64_t roundTripUs) {
    const double r = double(std::max<std::int64_t>(0, roundTripUs));
    if (!Sampled) {
        SrttUs = r;
        RttvarUs = r / 2;
        Sampled = true;
        return;
    }
    // The deviation goes first because it is measured against the old mean. Samples of 100000 and
    // 140000 us give 47500 here and 105000 below, so timeoutMs() returns 105 + 4 * 47.5 = 295.
    RttvarUs = (1 - kBeta) * RttvarUs + kBeta * std::abs(SrttUs - r);
    SrttUs = (1 - kAlpha) * SrttUs + kAlpha * r;
}

int RetransmitTimer::timeoutMs() const {
    if (!Sampled)
        return kInitialMs;
    const double rtoUs = SrttUs + std::max(kGranularityUs, kK * RttvarUs);
    const double ms = std::ceil(rtoUs / 1000);
    return int(std::clamp(ms, double(kMinMs), double(kMaxMs)));
}

std::optional<double> RetransmitTimer::smoothedMs() const {
    if (!Sampled)
        return std::nullopt;
    return SrttUs / 1000;
}

std::optional<double> RetransmitTimer::variationMs() const {
    if (!Sampled)
        return std::nullopt;
    return RttvarUs / 1000;
}
