#include "smtp/GmtDate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

struct DateCase {
    const char* tz;
    QDateTime local;
    const char* expected;
};

void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.tz << " " << c.expected;
}

class GmtDateTextTest : public ::testing::TestWithParam<DateCase> {
protected:
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

TEST_P(GmtDateTextTest, MovesLocalTimeToGmt) {
    const DateCase& c = GetParam();
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(GmtDateText(c.local).toStdString(), c.expected) << c.tz;
}

QDateTime At(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

INSTANTIATE_TEST_SUITE_P(
    Zones, GmtDateTextTest,
    ::testing::Values(
        // one hour east of UTC (bias -60): back into the old year
        DateCase{"XST-1", At(2027, 1, 1, 0, 30, 0), "Thu, 31 Dec 2026 23:30:00 GMT"},
        // five hours west (bias 300): forward into the new year
        DateCase{"XST+5", At(2026, 12, 31, 21, 15, 7), "Fri, 1 Jan 2027 02:15:07 GMT"},
        DateCase{"UTC0", At(2026, 3, 9, 8, 5, 9), "Mon, 9 Mar 2026 08:05:09 GMT"},
        // daylight time in effect: the daylight bias counts (CEST is UTC+2)
        DateCase{"CET-1CEST,M3.5.0,M10.5.0/3", At(2026, 7, 15, 12, 0, 0),
                 "Wed, 15 Jul 2026 10:00:00 GMT"},
        DateCase{"CET-1CEST,M3.5.0,M10.5.0/3", At(2026, 1, 15, 12, 0, 0),
                 "Thu, 15 Jan 2026 11:00:00 GMT"}));

} // namespace
