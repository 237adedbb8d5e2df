#include "platform/Clock.h"
#include "support/FixedClock.h"

#include <gtest/gtest.h>

TEST(Clock, CanBeReplacedAndRestored) {
    FixedClock fixed;
    Clock::setCurrent(&fixed);
    EXPECT_EQ(Clock::current().now(), fixed.now());
    Clock::setCurrent(nullptr);
    EXPECT_NE(Clock::current().now(), fixed.now());
}

// The UTC readings are the instant now() gives, in UTC, for the system clock and a told one.
TEST(Clock, UtcReadingsAreTheInstantOfNow) {
    FixedClock fixed;
    EXPECT_EQ(fixed.nowUtc(), fixed.now());
    EXPECT_EQ(fixed.nowUtc().timeSpec(), Qt::UTC);
    EXPECT_EQ(fixed.nowMs(), fixed.now().toMSecsSinceEpoch());

    const Clock& system = Clock::current();
    EXPECT_EQ(system.now().timeSpec(), Qt::LocalTime);
    const QDateTime utc = system.nowUtc();
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
}
