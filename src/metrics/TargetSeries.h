#pragma once

#include "metrics/LossRuns.h"

#include <QDateTime>
#include <array>
#include <cstdint>
#include <optional>

// The series of one watched target: its state, echoes, round-trip histogram, changes and down
// time.
class TargetSeries {
public:
    // Upper bounds of the round-trip histogram, in seconds (+Inf follows).
    static constexpr std::array<double, 16> kBuckets = {
        0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
        0.05,   0.1,     0.25,   0.5,   1,      2.5,   5,    10};

    // A session begins or ends: up, as assumed until the first check; an open outage ends.
    void restart();
    void echoJudged(bool success, std::int64_t roundTripUs, const QDateTime& time);
    // since: the outage's first failed echo (invalid: the first failure seen, else now); at: its
    // first reply (invalid: the reply seen, else now).
    void wentDown(const QDateTime& since = {});
    void cameUp(const QDateTime& at = {});

    bool up() const { return Up; }
    double downSeconds() const;

    std::uint64_t EchoesOk = 0;
    std::uint64_t EchoesFailed = 0;
    std::array<std::uint64_t, kBuckets.size()> BucketCounts{};
    std::uint64_t RoundTripSumUs = 0; // whole microseconds: the sum stays exact
    std::uint64_t TransitionsDown = 0;
    std::uint64_t TransitionsUp = 0;
    double LastEcho = 0; // seconds since the epoch; 0: none yet
    // The runs of lost echoes, kept for hosts judged by the fast rule.
    std::optional<LossRuns> Runs;

private:
    void endDownTime(const QDateTime& at);

    bool Up = true;
    QDateTime DownSince;    // valid while down
    QDateTime FailRunStart; // the first failed echo since the last reply
    QDateTime LastReply;    // the last reply's time
    double DownSecondsClosed = 0;
};
