// Where the path stops at an outage, in words: against the last good path, each form shorter
// than the one before, and the longest that fits a channel's room.
#include "monitor/PathReport.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Only the answer kind and the address vary between hops here; the remaining two fields are fixed
// filler, since no expected text shows them.
TracedHop router(const char* address) {
    return TracedHop{TracedHop::Answer::TimeExceeded, QString::fromLatin1(address), 500, 11013};
}

// The target is fixed to the address the expected texts name. A hop's number is its index in the
// vector plus one.
TracedPath pathOf(std::vector<TracedHop> hops, bool reached = false) {
    TracedPath p;
    p.target = QStringLiteral("10.0.0.9");
    p.hops = std::move(hops);
    p.reached = reached;
    return p;
}

// Hop 2 is quiet and hop 6 is the target itself. Cases point at this object, so it needs static
// storage that outlives them.
const TracedPath kGood =
    pathOf({router("10.1.0.1"), TracedHop{}, router("10.1.2.1"), router("10.1.3.1"),
            router("10.1.4.1"), TracedHop{TracedHop::Answer::Reply, "10.0.0.9", 900, 0}},
           true);

struct Case {
    // Also becomes the test name's suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Null when no good path was ever traced; the next hop then has no address to show.
    const TracedPath* lastGood;
    TracedPath now;
    const char* longest;
};

// Found by argument-dependent lookup, so it must stay in the namespace of Case; without it a
// failure would dump raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class PathReportForms : public ::testing::TestWithParam<Case> {};

TEST_P(PathReportForms, TheLongestFormNamesWhereItStopsAndEachNextIsShorter) {
    // The expected texts hold 12:03:07, so local time is pinned to UTC; otherwise a form written
    // in local time would shift with the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
    const QDateTime since(QDate(2027, 1, 3), QTime(12, 3, 7), QTimeZone::utc());
    const QStringList forms = PathReport::outageForms(QStringLiteral("10.0.0.9"),
                                                      GetParam().lastGood, GetParam().now, since);
    ASSERT_FALSE(forms.isEmpty());
    EXPECT_EQ(forms.first(), QString::fromUtf8(GetParam().longest));
    // Strictly shorter: two neighbours of equal length fail, while a single form passes.
    for (int i = 1; i < forms.size(); ++i)
        EXPECT_LT(forms[i].size(), forms[i - 1].size()) << forms[i].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Outages, PathReportForms,
    ::testing::Values(
        // A quiet hop before the last one that answers is passed over, not blamed.
        Case{"StopsAfterAQuietHop", &kGood,
             pathOf({router("10.1.0.1"), TracedHop{}, router("10.1.2.1"), router("10.1.3.1")}),
             "Path to 10.0.0.9 stops after hop 4 (10.1.3.1); hop 5 (10.1.4.1) silent since "
             "12:03:07"},
        Case{"NoLastGoodPath", nullptr, pathOf({router("10.1.0.1")}),
             "Path to 10.0.0.9 stops after hop 1 (10.1.0.1); hop 2 silent since 12:03:07"},
        Case{"TheTargetItselfIsSilent", &kGood,
             pathOf({router("10.1.0.1"), TracedHop{}, router("10.1.2.1"), router("10.1.3.1"),
                     router("10.1.4.1")}),
             "Path to 10.0.0.9 stops after hop 5 (10.1.4.1); hop 6 (10.0.0.9) silent since "
             "12:03:07"},
        Case{"NotEvenTheFirstHop", &kGood, pathOf({}),
             "Path to 10.0.0.9: hop 1 (10.1.0.1) silent since 12:03:07"},
        Case{"NoHopEver", nullptr, pathOf({}), "Path to 10.0.0.9: no hop answers since 12:03:07"},
        Case{"StillReaches", &kGood, kGood, "Path to 10.0.0.9 still reaches it in 6 hops"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathReport, FitTakesTheLongestFormWithinTheRoom) {
    const QStringList forms{QStringLiteral("Path to 10.0.0.9 stops after hop 4 (10.1.3.1)"),
                            QStringLiteral("Path stops after hop 4 (10.1.3.1)"),
                            QStringLiteral("Path stops after hop 4")};
    EXPECT_EQ(PathReport::fit(forms, 200), forms[0]);
    // The forms are 45, 33 and 22 characters long. A room of exactly 33 still takes the second, so
    // the limit is inclusive; 23 takes the third.
    EXPECT_EQ(PathReport::fit(forms, forms[1].size()), forms[1]);
    EXPECT_EQ(PathReport::fit(forms, forms[2].size() + 1), forms[2]);
    // When even the shortest form is too long the result is empty, not a truncated text.
    EXPECT_EQ(PathReport::fit(forms, 5), QString());
    EXPECT_EQ(PathReport::changed(QStringLiteral("10.0.0.9"), 3),
              QStringLiteral("Path to 10.0.0.9 changed at hop 3"));
}

} // namespace
