#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {
class FixedClock : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2009, 3, 7), QTime(14, 5, 9)); }
};
} // namespace

TEST(Clock, CanBeReplacedAndRestored) {
    FixedClock fixed;
    Clock::setCurrent(&fixed);
    EXPECT_EQ(Clock::current().now(), fixed.now());
    Clock::setCurrent(nullptr);
    EXPECT_NE(Clock::current().now(), fixed.now());
}
