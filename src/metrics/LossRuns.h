#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The runs of lost echoes one host has had: how many of each length, and whether their lengths
// fit independent loss. Fed with each echo's verdict in the order sent; a reply that came after
// its echo was counted lost ends the run there, without that echo.
class LossRuns {
public:
    // Upper bounds of the run-length histogram (+Inf follows).
    static constexpr std::array<double, 10> kBuckets = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    // The longest run told apart; longer ones count as this long.
    static constexpr int kLongest = 64;

    void lost();
    void answered();
    void answeredLate();

    std::uint64_t echoes() const { return Echoes; }
    std::uint64_t lostEchoes() const { return Lost; }
    std::uint64_t runs() const { return Runs; }
    std::uint64_t lostInRuns() const { return LostInRuns; } // of the runs ended
    // Cumulative counts per bound of kBuckets (runs no longer than it).
    std::array<std::uint64_t, kBuckets.size()> cumulative() const;
    // Runs ended of at least `length` lost.
    std::uint64_t runsOfAtLeast(int length) const;

    // The stated test: some length m from 2 to upTo has been seen at least twice in runs of m
    // or more lost, while independent loss at the rate seen (runs longer than outageLength
    // echoes are outages, left out) makes that many with a chance under kBurstChance. The
    // length, when so.
    static constexpr double kBurstChance = 1e-9;
    std::optional<int> bursty(int upTo, int outageLength) const;

    // P(X >= n) for X of Poisson(mean).
    static double poissonTail(int n, double mean);

private:
    void end();

    std::uint64_t Echoes = 0;
    std::uint64_t Lost = 0;
    std::uint64_t Runs = 0;
    std::uint64_t LostInRuns = 0;
    int Open = 0;                                       // the run under way
    std::array<std::uint64_t, kLongest + 1> ByLength{}; // [n]: runs of n lost (n >= 1)
};
