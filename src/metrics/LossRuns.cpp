#include "metrics/LossRuns.h"

#include <algorithm>
#include <cmath>

void LossRuns::lost() {
    ++Echoes;
    ++Lost;
    ++Open;
}

void LossRuns::answered() {
    ++Echoes;
    end();
}

// The echo was counted among the lost: it is answered after all. The run it ended (the
// losses before it) is over.
void LossRuns::answeredLate() {
    if (Lost > 0)
        --Lost;
    if (Open > 0)
        --Open;
    end();
}

void LossRuns::end() {
    if (Open == 0)
        return;
    ++Runs;
    LostInRuns += std::uint64_t(Open);
    ++ByLength[std::size_t(std::min(Open, kLongest))];
    Open = 0;
}

std::array<std::uint64_t, LossRuns::kBuckets.size()> LossRuns::cumulative() const {
    std::array<std::uint64_t, kBuckets.size()> out{};
    for (std::size_t b = 0; b < kBuckets.size(); ++b)
        for (int n = 1; n <= kLongest && n <= int(kBuckets[b]); ++n)
            out[b] += ByLength[std::size_t(n)];
    return out;
}

std::uint64_t LossRuns::runsOfAtLeast(int length) const {
    std::uint64_t n = 0;
    for (int l = std::max(1, length); l <= kLongest; ++l)
        n += ByLength[std::size_t(l)];
    return n;
}

double LossRuns::poissonTail(int n, double mean) {
    if (n <= 0)
        return 1;
    if (mean <= 0)
        return 0;
    if (mean >= n)
        return 1; // not rarer than usual: never a finding
    // The terms fall from the n-th on; summed in logs so that tiny means do not underflow.
    double sum = 0;
    for (int i = n; i < n + 200; ++i) {
        const double term = std::exp(-mean + i * std::log(mean) - std::lgamma(i + 1.0));
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return std::min(1.0, sum);
}

std::optional<int> LossRuns::bursty(int upTo, int outageLength) const {
    // Outages (runs beyond outageLength, and any of kLongest or more) leave the sample: their
    // echoes and their runs. Their lengths beyond kLongest are not kept: counted as kLongest.
    const int longest = std::clamp(outageLength, 1, kLongest - 1);
    double outageEchoes = 0;
    for (int l = longest + 1; l <= kLongest; ++l)
        outageEchoes += double(ByLength[std::size_t(l)]) * l;
    const double echoes = double(Echoes) - outageEchoes;
    const double lostEchoes = double(Lost) - outageEchoes;
    if (echoes <= 0 || lostEchoes <= 0)
        return std::nullopt;
    const double p = lostEchoes / echoes;
    std::uint64_t seen = 0; // runs of at least m lost, counted down from the longest
    std::array<std::uint64_t, kLongest + 1> atLeast{};
    for (int l = longest; l >= 1; --l)
        atLeast[std::size_t(l)] = seen += ByLength[std::size_t(l)];
    for (int m = 2; m <= upTo && m <= longest; ++m) {
        const std::uint64_t n = atLeast[std::size_t(m)];
        if (n < 2)
            continue;
        // A run of m or more begins where an answered echo is followed by m lost.
        const double expected = echoes * (1 - p) * std::pow(p, m);
        if (poissonTail(int(std::min<std::uint64_t>(n, 1'000'000)), expected) < kBurstChance)
            return m;
    }
    return std::nullopt;
}
