#include "monitor/RetransmitTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RtoCase {
    const char* name;
    std::vector<std::int64_t> samplesUs;
    int expectedMs;
};

// Worked by hand from RFC 6298: first R: SRTT = R, RTTVAR = R/2; then
// RTTVAR = 3/4 RTTVAR + 1/4 |SRTT - R|, SRTT = 7/8 SRTT + 1/8 R; RTO = SRTT + 4 RTTVAR.
const RtoCase kCases[] = {
    {"no sample yet waits the initial second", {}, 1000},
    {"a short path waits the floor", {1'000}, 200},
    {"a steady 100 ms path: 100 + 4*50", {100'000}, 300},
    // 100 -> RTTVAR 37.5, SRTT 100 -> 250
    {"steady samples narrow the wait", {100'000, 100'000}, 250},
    // satellite: 600 + 4*300
    {"a first slow sample widens the wait", {600'000}, 1800},
    {"a very slow path is held at the ceiling", {2'000'000}, 3000},
    // 600 x5: RTTVAR 300, 225, 168.75, 126.56, 94.92 -> 600 + 379.69 = 980
    {"a steady 600 ms path is slow, not lost", {600'000, 600'000, 600'000, 600'000, 600'000}, 980},
    // 10 then 600: RTTVAR = 3/4*5 + 1/4*590 = 151.25; SRTT = 8.75 + 75 = 83.75 -> 688.75
    {"a jump widens the wait at once", {10'000, 600'000}, 689},
    {"negative samples count as zero", {-5'000}, 200},
};

} // namespace

TEST(RetransmitTimer, FollowsThePathWithinItsBounds) {
    for (const RtoCase& c : kCases) {
        RetransmitTimer t;
        for (std::int64_t s : c.samplesUs)
            t.sample(s);
        EXPECT_EQ(t.timeoutMs(), c.expectedMs) << c.name;
    }
}

TEST(RetransmitTimer, ReportsItsEstimate) {
    RetransmitTimer t;
    EXPECT_FALSE(t.smoothedMs().has_value());
    t.sample(20'000);
    t.sample(40'000);
    EXPECT_DOUBLE_EQ(*t.smoothedMs(), 22.5);
    EXPECT_DOUBLE_EQ(*t.variationMs(), 12.5);
}
