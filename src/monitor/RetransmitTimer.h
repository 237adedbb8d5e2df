#pragma once

#include <cstdint>
#include <optional>

// How long to wait for an echo on this path, as TCP's retransmission timer does (RFC 6298):
// a smoothed round trip and its variation, RTO = SRTT + 4 * RTTVAR, held between kMinMs and
// kMaxMs. Echoes are never retransmitted, so every sample is unambiguous, and a lost echo does
// not back the timer off: that would stretch the detection of a silent cut.
class RetransmitTimer {
public:
    static constexpr int kInitialMs = 1000; // before the first sample
    static constexpr int kMinMs = 200;
    // A path slower than this is reported down; it also bounds the detection time.
    static constexpr int kMaxMs = 3000;

    void sample(std::int64_t roundTripUs);
    int timeoutMs() const;
    std::optional<double> smoothedMs() const;
    std::optional<double> variationMs() const;

private:
    bool Sampled = false;
    double SrttUs = 0;
    double RttvarUs = 0;
};
