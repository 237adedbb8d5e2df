/*
 * Installs a fixed clock as the current one, then clears it and expects another time.
 */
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
