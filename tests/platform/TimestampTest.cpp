/*
 * Checks the text form of timestamps: day, month, two-digit year, then the time with a separator
 * taken from the caller or the locale. format gets its time as an argument, while line asks the
 * current Clock, so that test installs a fixed one and clears it afterwards.
 */
#include "platform/Timestamp.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

TEST(Timestamp, FormatsWithTheLocaleSeparator) {
    // 7 March shows the order, day before month, and its single digits show the padding with
    // zeros.
    const QDateTime when(QDate(2009, 3, 7), QTime(14, 5, 9));
    struct Case {
        QString separator;
        Timestamp::Pattern pattern;
        const char* expected;
    } cases[] = {
        {":", Timestamp::Pattern::WithSpace, "07-03-09 14:05:09 "},
        {":", Timestamp::Pattern::WithoutSpace, "07-03-09 14:05:09"},
        {".", Timestamp::Pattern::WithoutSpace, "07-03-09 14.05.09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Timestamp::format(when, c.pattern, c.separator), QString::fromLatin1(c.expected));
}

TEST(Timestamp, TakesTheSeparatorFromTheLocale) {
    // Finnish writes times as 14.05; English as 14:05.
    EXPECT_EQ(Timestamp::timeSeparator(QLocale(QLocale::Finnish, QLocale::Finland)), ".");
    EXPECT_EQ(Timestamp::timeSeparator(QLocale(QLocale::English, QLocale::UnitedKingdom)), ":");
}

TEST(Timestamp, YearIsTakenModuloAHundredAndMidnightIsZero) {
    // The year 2100 is written as 00, so a stamp does not tell the century.
    const QDateTime when(QDate(2100, 12, 31), QTime(0, 0, 0));
    EXPECT_EQ(Timestamp::format(when, Timestamp::Pattern::WithoutSpace, ":"), "31-12-00 00:00:00");
}

namespace {
class FixedClock : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2009, 3, 7), QTime(14, 5, 9)); }
};
} // namespace

TEST(Timestamp, LineStampsTheTextWithTheCurrentTime) {
    FixedClock fixed;
    Clock::setCurrent(&fixed);
    // line is called without a separator and uses the locale's, so a literal colon here would fail
    // under a Finnish locale.
    const QString sep = Timestamp::timeSeparator();
    EXPECT_EQ(Timestamp::line("Link UP to 10.0.0.1"),
              "07-03-09 14" + sep + "05" + sep + "09 Link UP to 10.0.0.1");
    EXPECT_EQ(Timestamp::line(" Program Started.", Timestamp::Pattern::WithoutSpace),
              "07-03-09 14" + sep + "05" + sep + "09 Program Started.");
    Clock::setCurrent(nullptr);
}
