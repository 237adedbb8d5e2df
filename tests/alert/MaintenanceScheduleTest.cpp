// The [maintenance] entries as written: which parse, what each refused one is told, and when
// a window holds, across weekdays, zones and the clock changes of daylight saving time.
#include "alert/MaintenanceSchedule.h"
#include "alert/HoldBook.h"
#include "settings/ConfFile.h"

#include <gtest/gtest.h>

namespace {

// Turns an ISO text with its offset into a UTC moment, so the expected values compare as instants.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Parses an entry that must be good. A refusal is recorded with its reason and a default window
// returned, so the caller runs on. The fixed name "w" is what later checks of `by` expect.
MaintenanceWindow window(const char* value) {
    QString why;
    const auto w =
        MaintenanceSchedule::parse(QStringLiteral("w"), QString::fromLatin1(value), &why);
    EXPECT_TRUE(w) << value << ": " << why.toStdString();
    return w.value_or(MaintenanceWindow{});
}

// The reason is matched by a fragment, so its wording may change as long as the fragment stays in
// it.
struct Refused {
    const char* value;
    const char* why; // a word of the reason
};

// Each entry breaks one rule, and the reason must point at the part that broke it, not merely say
// that parsing failed.
TEST(MaintenanceSchedule, EachBadEntryIsRefusedWithItsReason) {
    // Recurring entries need exactly four fields, a two-digit hour below 24, and a duration with a
    // unit that is above zero and short of 8 days. One-off entries need an offset on both ends, an
    // end after the start, and no more than 366 days between; the one refused for length spans
    // 396. A date that does not exist, 30 February, is reported under "offset" as well.
    const Refused cases[] = {
        {"", "fields"},
        {"* mon 02:00 UTC", "fields"},
        {"* mon 02:00 UTC 1h extra", "fields"},
        {"* funday 02:00 UTC 1h", "days"},
        {"* mon,,tue 02:00 UTC 1h", "days"},
        {"* mon-tue-wed 02:00 UTC 1h", "days"},
        {"* mon 24:00 UTC 1h", "start"},
        {"* mon 2:00 UTC 1h", "start"},
        {"* mon 02:00 Mars/Olympus 1h", "zone"},
        {"* mon 02:00 UTC 0m", "duration"},
        {"* mon 02:00 UTC 8d", "duration"},
        {"* mon 02:00 UTC 90", "duration"},
        {"* mon 02:00 UTC -1h", "duration"},
        {"10.0.0.9 2027-01-10T22:00 2027-01-11T01:00", "offset"},
        {"10.0.0.9 2027-01-10 2027-01-11", "offset"},
        {"10.0.0.9 2027-01-11T01:00+01:00 2027-01-10T22:00+01:00", "after"},
        {"10.0.0.9 2027-01-10T22:00Z 2028-02-10T22:00Z", "366"},
        {"10.0.0.9 2027-02-30T22:00Z 2027-03-01T22:00Z", "offset"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.value);
        QString why;
        EXPECT_FALSE(
            MaintenanceSchedule::parse(QStringLiteral("w"), QString::fromLatin1(c.value), &why));
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    }
}

// A refused entry is named in its line and left out; the good ones are kept, and no more
// than the bound are taken.
TEST(MaintenanceSchedule, ReadKeepsTheGoodEntriesAndNamesTheBad) {
    ConfFile conf;
    conf.setValue(QStringLiteral("maintenance/nightly"), QStringLiteral("* daily 02:00 UTC 1h"));
    // The line break inside the value is deliberate: the problem quotes the entry and must still
    // come out as a single line.
    conf.setValue(QStringLiteral("maintenance/broken"),
                  QStringLiteral("10.0.0.9 mon 02:00\nUTC 1h x"));
    // A key from another section is neither read as a window nor reported as a problem.
    conf.setValue(QStringLiteral("monitor/targets"), QStringLiteral("10.0.0.9"));
    QStringList problems;
    const QList<MaintenanceWindow> ws = MaintenanceSchedule::read(conf, &problems);
    ASSERT_EQ(ws.size(), 1);
    EXPECT_EQ(ws[0].name, QStringLiteral("nightly"));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Netvigil.conf: maintenance/broken=")))
        << problems[0].toStdString();
    EXPECT_TRUE(problems[0].endsWith(QStringLiteral("; ignored")));
    EXPECT_FALSE(problems[0].contains(QLatin1Char('\n')));

    ConfFile many;
    // Five good entries more than the bound. The number is padded to three digits, so each key is
    // distinct and they sort in counting order.
    for (int i = 0; i < MaintenanceSchedule::kMaxWindows + 5; ++i)
        many.setValue(QStringLiteral("maintenance/w%1").arg(i, 3, 10, QLatin1Char('0')),
                      QStringLiteral("* daily 02:00 UTC 1h"));
    // Emptied so that the count below belongs to the second read alone: the five surplus entries
    // share one problem line.
    problems.clear();
    EXPECT_EQ(MaintenanceSchedule::read(many, &problems).size(), MaintenanceSchedule::kMaxWindows);
    EXPECT_EQ(problems.size(), 1);
}

// A question put to periodAt() and its answer; from and until are compared only when held is true.
struct Moment {
    const char* value; // the entry
    const char* at;    // the moment asked
    bool held;
    const char* from; // the occurrence that holds it (when held)
    const char* until;
};

// The start belongs to the window and the end does not. Monday 02:00 in Berlin is 01:00Z in
// winter, so 90 minutes hold from 01:00:00Z up to, but not at, 02:30:00Z.
TEST(MaintenanceSchedule, AWindowHoldsFromItsLocalStartForItsDuration) {
    // The row for Friday 20:00 with 3d asks about Sunday 19:00, so the search must look back over
    // earlier days and not just at yesterday's start. The sat-mon rows show a range wrapping round
    // the week's end: Sunday is in it, Tuesday is not.
    const Moment cases[] = {
        // Monday and Tuesday at 02:00 Berlin (winter: UTC+1), 90 minutes.
        {"* mon,tue 02:00 Europe/Berlin 90m", "2027-01-04T00:59:59Z", false, "", ""},
        {"* mon,tue 02:00 Europe/Berlin 90m", "2027-01-04T01:00:00Z", true, "2027-01-04T01:00:00Z",
         "2027-01-04T02:30:00Z"},
        {"* mon,tue 02:00 Europe/Berlin 90m", "2027-01-04T02:30:00Z", false, "", ""},
        {"* mon,tue 02:00 Europe/Berlin 90m", "2027-01-06T01:10:00Z", false, "", ""}, // Wed
        // Summer: UTC+2.
        {"* mon-fri 02:00 Europe/Berlin 1h", "2027-07-07T00:30:00Z", true, "2027-07-07T00:00:00Z",
         "2027-07-07T01:00:00Z"},
        // Across midnight and the week's end: Sunday 23:00 for 3 h holds Monday 01:00.
        {"* sun 23:00 UTC 3h", "2027-01-04T01:00:00Z", true, "2027-01-03T23:00:00Z",
         "2027-01-04T02:00:00Z"},
        {"* sat-mon 12:00 UTC 1h", "2027-01-03T12:30:00Z", true, "2027-01-03T12:00:00Z",
         "2027-01-03T13:00:00Z"},
        {"* sat-mon 12:00 UTC 1h", "2027-01-05T12:30:00Z", false, "", ""},
        // Spring forward in Berlin (2027-03-28, 02:00 -> 03:00): 02:30 does not exist and
        // becomes 03:30 CEST; the window keeps its 60 minutes of real time.
        {"* sun 02:30 Europe/Berlin 60m", "2027-03-28T01:29:00Z", false, "", ""},
        {"* sun 02:30 Europe/Berlin 60m", "2027-03-28T01:30:00Z", true, "2027-03-28T01:30:00Z",
         "2027-03-28T02:30:00Z"},
        // Fall back (2027-10-31, 03:00 -> 02:00): 02:30 comes twice; the first counts.
        {"* sun 02:30 Europe/Berlin 30m", "2027-10-31T00:30:00Z", true, "2027-10-31T00:30:00Z",
         "2027-10-31T01:00:00Z"},
        {"* sun 02:30 Europe/Berlin 30m", "2027-10-31T01:30:00Z", false, "", ""},
        // A long window the day before still holds.
        {"10.0.0.9 fri 20:00 UTC 3d", "2027-01-10T19:00:00Z", true, "2027-01-08T20:00:00Z",
         "2027-01-11T20:00:00Z"},
        // One-off, with its offsets; the end is not held.
        {"10.0.0.9 2027-01-10T22:00+01:00 2027-01-11T01:00+01:00", "2027-01-10T21:00:00Z", true,
         "2027-01-10T21:00:00Z", "2027-01-11T00:00:00Z"},
        {"10.0.0.9 2027-01-10T22:00+01:00 2027-01-11T01:00+01:00", "2027-01-11T00:00:00Z", false,
         "", ""},
        {"10.0.0.9 2027-01-10T22:00:30Z 2027-01-10T22:00:45Z", "2027-01-10T22:00:40Z", true,
         "2027-01-10T22:00:30Z", "2027-01-10T22:00:45Z"},
    };
    for (const Moment& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " at " + c.at);
        const MaintenanceWindow w = window(c.value);
        const auto p = w.periodAt(utc(c.at));
        // Stops here on a mismatch, because the lines below dereference p.
        ASSERT_EQ(p.has_value(), c.held);
        if (!c.held)
            continue;
        EXPECT_EQ(p->from, utc(c.from));
        EXPECT_EQ(p->until, utc(c.until));
        // The period carries the name of the window it came from.
        EXPECT_EQ(p->by, QStringLiteral("w"));
    }
}

// Both odd cases follow from using the offset in force before the clock change. In the spring gap
// 02:59 less one hour gives 01:59Z; in autumn the first 02:15 is still UTC+2 and gives 00:15Z. New
// York works alike: 02:30 plus five hours is 07:30Z, and the first 01:30 plus four is 05:30Z.
TEST(MaintenanceSchedule, LocalTimesInGapsAndOverlaps) {
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone york("America/New_York");
    struct Case {
        QDate date;
        QTime time;
        // Points at one of the two zones above, which live as long as the table.
        const QTimeZone* zone;
        const char* utc;
    } cases[] = {
        {{2027, 1, 4}, {2, 0}, &berlin, "2027-01-04T01:00:00Z"},
        {{2027, 3, 28}, {2, 0}, &berlin, "2027-03-28T01:00:00Z"},  // the gap's start: 03:00
        {{2027, 3, 28}, {2, 59}, &berlin, "2027-03-28T01:59:00Z"}, // 03:59 CEST
        {{2027, 3, 28}, {3, 0}, &berlin, "2027-03-28T01:00:00Z"},
        {{2027, 10, 31}, {2, 15}, &berlin, "2027-10-31T00:15:00Z"}, // the first 02:15
        {{2027, 3, 14}, {2, 30}, &york, "2027-03-14T07:30:00Z"},    // 03:30 EDT
        {{2027, 11, 7}, {1, 30}, &york, "2027-11-07T05:30:00Z"},    // the first 01:30 (EDT)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utc);
        EXPECT_EQ(MaintenanceSchedule::localToUtc(c.date, c.time, *c.zone), utc(c.utc));
    }
}

TEST(MaintenanceSchedule, DurationsAndHosts) {
    EXPECT_EQ(MaintenanceSchedule::parseDuration(QStringLiteral("90m")), 5400);
    EXPECT_EQ(MaintenanceSchedule::parseDuration(QStringLiteral("1h30m")), 5400);
    // 86400 + 7200 + 180 + 4 seconds.
    EXPECT_EQ(MaintenanceSchedule::parseDuration(QStringLiteral("1d2h3m4s")), 93784);
    // The unit may be written in capitals.
    EXPECT_EQ(MaintenanceSchedule::parseDuration(QStringLiteral("2H")), 7200);
    // A number needs a unit and a unit a whole number, without spaces, larger units first. A total
    // of zero or one far too long is refused too.
    for (const char* bad : {"", "m", "1.5h", "30m1h", "1 h", "0s", "99999999999s"})
        EXPECT_FALSE(MaintenanceSchedule::parseDuration(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(MaintenanceSchedule::isHost(QStringLiteral("2001:db8::1")));
    EXPECT_TRUE(MaintenanceSchedule::isHost(QStringLiteral("*")));
    // Refused are an empty name, one with a space, one with a control character and one of 300
    // characters.
    for (const QString& bad : {QString(), QStringLiteral("a b"), QStringLiteral("a\x1b"),
                               QString(300, QLatin1Char('a'))})
        EXPECT_FALSE(MaintenanceSchedule::isHost(bad));
}

// The book: what holds a host (the period that ends last, * for every host), and the next
// moment anything begins or ends.
TEST(HoldBook, HoldingAndNextChange) {
    HoldBook book;
    book.setWindows(
        {window("10.0.0.9 2027-01-10T22:00Z 2027-01-10T23:00Z"), window("* daily 22:30 UTC 15m")});
    // The host is written in capitals here and asked for in small letters below: names match
    // without regard to case. The first field is left empty, since a silence has no name.
    book.setSilences({HoldPeriod{{},
                                 QStringLiteral("GW.example.net"),
                                 utc("2027-01-10T21:00:00Z"),
                                 utc("2027-01-10T22:40:00Z")}});
    const QDateTime at = utc("2027-01-10T22:35:00Z");
    EXPECT_EQ(book.activeAt(at).size(), 3);
    ASSERT_TRUE(book.holding(QStringLiteral("10.0.0.9"), at));
    // Both windows cover this host at 22:35, and the one ending at 23:00 wins over 22:45.
    EXPECT_EQ(book.holding(QStringLiteral("10.0.0.9"), at)->until, utc("2027-01-10T23:00:00Z"));
    const auto gw = book.holding(QStringLiteral("gw.example.net"), at);
    ASSERT_TRUE(gw);
    EXPECT_EQ(gw->until, utc("2027-01-10T22:45:00Z")); // the daily window outlasts the silence
    // At 22:20 the daily window has not begun, so the silence is what holds, told by its empty
    // `by`.
    EXPECT_TRUE(
        book.holding(QStringLiteral("gw.example.net"), utc("2027-01-10T22:20:00Z"))->by.isEmpty());
    EXPECT_EQ(book.holding(QStringLiteral("10.0.0.1"), at)->by, QStringLiteral("w"));
    EXPECT_FALSE(book.holding(QStringLiteral("10.0.0.1"), utc("2027-01-10T22:50:00Z")));
    // The next change lies strictly after the moment asked: 22:35 gives the silence's end at
    // 22:40, and asking at 22:40 itself gives 22:45. Otherwise a caller that waits for each change
    // in turn would get the same moment again.
    EXPECT_EQ(book.nextChange(at), utc("2027-01-10T22:40:00Z"));
    EXPECT_EQ(book.nextChange(utc("2027-01-10T22:40:00Z")), utc("2027-01-10T22:45:00Z"));
    // At 23:00 the one-off window and the silence are over, which leaves tomorrow's start of the
    // daily one.
    EXPECT_EQ(book.nextChange(utc("2027-01-10T23:00:00Z")), utc("2027-01-11T22:30:00Z"));
}

} // namespace
