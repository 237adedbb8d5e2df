/*
 * Checks the arithmetic and the decisions behind the fast rule without a network: its detection
 * time and false alarm rate, its settings, the flap count and gate, and the statistics that tell
 * bursts from independent loss. Most tests walk a table whose rows carry the input and the
 * expected result, with SCOPED_TRACE naming the row that failed. Sequences of changes or echoes
 * are written as strings, one letter per event, and fed in order to a fresh object for each row,
 * because the results depend on what came before. FlapCounter is given its times as numbers, so
 * its window is tested without waiting.
 */
#include "monitor/FastRule.h"
#include "metrics/LossRuns.h"
#include "monitor/FastRuleTexts.h"
#include "monitor/FlapCounter.h"
#include "monitor/FlapGate.h"
#include "monitor/TargetSettings.h"
#include "settings/ConfFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct BoundCase {
    int rate;
    int lost;
    double loss;
    double detectionS;
    double perHour; // worked by hand: 3600 rate (1 - loss) loss^lost
    const char* line;
};

// First row worked through: 3600 x 20 x 0.95 = 68400, times 0.05^8 = 3.90625e-11, gives
// 2.671875e-6.
const BoundCase kBounds[] = {
    {20, 8, 0.05, 0.6, 2.671875e-6,
     "fast: 20/s, 8 lost: a silent cut in about 0.6 s; 2.7e-6 false alarms an hour at 5 % loss"},
    {5, 6, 0.05, 1.4, 2.671875e-4,
     "fast: 5/s, 6 lost: a silent cut in about 1.4 s; 2.7e-4 false alarms an hour at 5 % loss"},
    {1, 2, 0.05, 2.2, 8.55,
     "fast: 1/s, 2 lost: a silent cut in about 2.2 s; 8.6 false alarms an hour at 5 % loss"},
    {10, 4, 0.5, 0.6, 1125, nullptr},
    {20, 8, 0, 0.6, 0, nullptr},
};

} // namespace

TEST(FastRule, StatesItsDetectionTimeAndFalseAlarmBound) {
    for (const BoundCase& c : kBounds) {
        SCOPED_TRACE(std::to_string(c.rate) + "/s, " + std::to_string(c.lost) + " lost");
        FastRule r{c.rate, c.lost};
        EXPECT_NEAR(r.detectionSeconds(), c.detectionS, 1e-9);
        // The tolerance is relative because the rates run from millionths to over a thousand. In
        // the row without loss it becomes zero, so the result must be exactly 0.
        EXPECT_NEAR(r.falseDownsPerHour(c.loss), c.perHour, c.perHour * 1e-9);
        if (c.line) {
            EXPECT_EQ(r.boundLine().toStdString(), c.line);
        }
    }
    // A TCP or HTTP target's rule in its own words: one connection a second, 3 lost.
    EXPECT_EQ(FastRule({1, 3}).boundLine(FastRuleTexts::ConnectBound).toStdString(),
              "fast tcp/http: 1/s, 3 lost: a silent cut in about 3.2 s; 0.43 false alarms an hour "
              "at 5 % loss");
    // Rounding to two digits carries into the exponent here: 9.96 becomes 10, which must be
    // written as 1.0e-4 and not 10.0e-5.
    EXPECT_EQ(shortNumber(9.96e-5).toStdString(), "1.0e-4");
    EXPECT_EQ(shortNumber(0.25).toStdString(), "0.25");
}

TEST(FastRule, SettingsReadTheirRangesAndWriteOnlyWhatIsSet) {
    struct Case {
        const char* rate;
        const char* lost;
        const char* upAfter;
        const char* flap;
        int wantRate, wantLost, wantUpAfter, wantFlap;
        int problems;
    };
    // The last two rows hold nothing but refused values: each one adds a problem and leaves its
    // default in place, so four bad values give 5, 6, 1 and 0 with four problems. A rate of 20 is
    // accepted and 21 is not; a lost count of 1 is too low and 101 too high.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, 5, 6, 1, 0, 0},
        {"20", "8", "3", "4", 20, 8, 3, 4, 0},
        {"21", "1", "0", "1", 5, 6, 1, 0, 4},
        {"x", "101", "101", "1001", 5, 6, 1, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate ? c.rate : "unset");
        ConfFile conf;
        conf.setValue(QStringLiteral("monitor/targets"), QStringLiteral("10.0.0.1"));
        // A null pointer leaves the key out of the file altogether, which is the unset case and
        // must raise no problem.
        const auto set = [&conf](const char* key, const char* v) {
            if (v)
                conf.setValue(QLatin1String(key), QLatin1String(v));
        };
        set("monitor/fast_rate", c.rate);
        set("monitor/fast_lost", c.lost);
        set("monitor/up_after", c.upAfter);
        set("monitor/flap_changes", c.flap);
        QStringList problems;
        const TargetSettings s = TargetSettings::read(conf, &problems);
        EXPECT_EQ(s.Rule.Rate, c.wantRate);
        EXPECT_EQ(s.Rule.Lost, c.wantLost);
        EXPECT_EQ(s.UpAfter, c.wantUpAfter);
        EXPECT_EQ(s.FlapChanges, c.wantFlap);
        EXPECT_EQ(problems.size(), c.problems) << problems.join('\n').toStdString();
        // The rule counts as named once the keys are present, even if their values were refused,
        // as in the rows with 21 and x.
        EXPECT_EQ(s.RuleNamed, c.rate != nullptr);
    }
    // Unset stays unset in the file written back.
    ConfFile plain;
    TargetSettings().write(plain);
    for (const char* key : {"monitor/fast_rate", "monitor/fast_lost", "monitor/up_after",
                            "monitor/flap_changes", "monitor/flap_minutes"})
        EXPECT_FALSE(plain.contains(QLatin1String(key))) << key;
    // Values that differ from the defaults must survive being written and read back.
    TargetSettings fast;
    fast.Rule = {20, 8};
    fast.UpAfter = 3;
    ConfFile written;
    fast.write(written);
    EXPECT_EQ(written.value(QStringLiteral("monitor/fast_rate")).toStdString(), "20");
    EXPECT_EQ(written.value(QStringLiteral("monitor/up_after")).toStdString(), "3");
    QStringList none;
    const TargetSettings back = TargetSettings::read(written, &none);
    EXPECT_EQ(back.Rule, fast.Rule);
    EXPECT_EQ(back.UpAfter, 3);
}

// Changes at the given seconds, then quiet: 'B' flapping begins at that change, 'S' it has
// settled by the check at `checkAt` seconds.
TEST(FlapCounter, BeginsPastTheCountAndSettlesAtHalf) {
    struct Case {
        const char* name;
        int changes;
        std::vector<int> at;
        const char* events; // per change: '-' or 'B'
        int checkAt;
        bool settledThen;
    };
    // The window is one minute. In the third row at most three changes ever share it: at 103 s
    // those at 61, 82 and 103. In the last two rows with four changes allowed, half is two: at 75
    // s the changes at 20, 30, 40 and 50 remain, so it still flaps; at 91 s just 40 and 50 do, so
    // it settles.
    const Case cases[] = {
        {"four changes in a minute are not five", 4, {0, 10, 20, 30}, "----", 31, false},
        {"the fifth within a minute begins it", 4, {0, 10, 20, 30, 40}, "----B", 41, false},
        {"changes spread wider than the window never do",
         4,
         {0, 20, 40, 61, 82, 103},
         "------",
         104,
         false},
        {"it lasts while more than half stay in the window",
         4,
         {0, 10, 20, 30, 40, 50},
         "----B-",
         75,
         false},
        {"and settles once no more than half do", 4, {0, 10, 20, 30, 40, 50}, "----B-", 91, true},
        {"more changes while flapping say nothing", 2, {0, 1, 2, 3, 4}, "--B--", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlapCounter f(c.changes, 1);
        std::string got;
        for (int s : c.at)
            got += f.changed(qint64(s) * 1000) == FlapCounter::Event::Began ? 'B' : '-';
        EXPECT_EQ(got, c.events);
        // Taken before check(), which may itself end the flapping.
        const bool was = f.flapping();
        const FlapCounter::Event e = f.check(qint64(c.checkAt) * 1000);
        EXPECT_EQ(e == FlapCounter::Event::Settled, c.settledThen);
        EXPECT_EQ(f.flapping(), was && !c.settledThen);
        if (f.flapping()) {
            // The next check must lie strictly ahead; one due now or earlier would make a caller
            // that waits for it run again at once.
            EXPECT_GT(*f.nextCheckMs(), qint64(c.checkAt) * 1000);
        }
    }
}

// 'x' lost, '.' answered, 'L' the last lost one answered late.
TEST(LossRuns, CountsRunLengthsAndTellsBurstsFromIndependentLoss) {
    struct Case {
        const char* name;
        std::string echoes;
        std::uint64_t runs;
        std::uint64_t runsOfTwo; // at least two long
        bool bursty;
    };
    const auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // 5 % loss spread one at a time: 600 echoes, 30 single losses.
    const std::string independent = repeat(std::string(19, '.') + "x", 30) + ".";
    // Two bursts of ten in as many echoes: the same rate in runs no independent loss makes.
    const std::string bursts =
        repeat(std::string(290, '.') + "xxxxxxxxxx", 2) + std::string(20, '.');
    // In the first row the runs are 2, 1 and 3 long, so three runs, two of them at least two long.
    // In the third row the late reply takes one echo off the open run of two, which leaves a run
    // of one; in the fourth it leaves nothing to count.
    const Case cases[] = {
        {"runs end at a reply", ".xx.x..xxx.", 3, 2, false},
        {"a run still open is not counted", ".xx.xxx", 1, 1, false},
        {"a late reply ends the run without its echo", ".xxL.", 1, 0, false},
        {"lost then answered late is no run", ".xL.", 0, 0, false},
        {"single losses at 5 % are independent", independent, 30, 0, false},
        {"two bursts of ten are not", bursts, 2, 2, true},
        {"one burst alone is no finding", std::string(300, '.') + "xxxxxxxxxx.", 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LossRuns r;
        for (char e : c.echoes) {
            if (e == 'x')
                r.lost();
            else if (e == '.')
                r.answered();
            else
                r.answeredLate();
        }
        EXPECT_EQ(r.runs(), c.runs);
        EXPECT_EQ(r.runsOfAtLeast(2), c.runsOfTwo);
        // The first argument is the run length looked for, as in a rule of 8 lost; the second is
        // the longest run still taken as loss and not as an outage.
        EXPECT_EQ(r.bursty(8, 63).has_value(), c.bursty);
    }
    // Outages (runs beyond the outage length) are left out of the test.
    LossRuns cuts;
    for (int i = 0; i < 3; ++i) {
        for (int e = 0; e < 300; ++e)
            cuts.answered();
        for (int e = 0; e < 50; ++e)
            cuts.lost();
    }
    // Closes the third run, since a run counts once a reply ends it. The runs of 50 are then
    // outages against a limit of 40 but loss against 63.
    cuts.answered();
    EXPECT_FALSE(cuts.bursty(8, 40));
    EXPECT_TRUE(cuts.bursty(8, 63)); // the same runs taken as loss: bursts
    const auto bucket = cuts.cumulative();
    // The buckets are cumulative, so a zero in the last one means that all the others are zero
    // too.
    EXPECT_EQ(bucket.back(), 0u); // all beyond 32
}

TEST(LossRuns, PoissonTail) {
    EXPECT_DOUBLE_EQ(LossRuns::poissonTail(0, 3), 1);
    EXPECT_DOUBLE_EQ(LossRuns::poissonTail(2, 0), 0);
    // The true tail here is about 0.96; at counts below the mean the function returns 1 instead.
    EXPECT_DOUBLE_EQ(LossRuns::poissonTail(2, 5), 1); // the mean itself is no finding
    // P(X >= 2) = 1 - e^-m (1 + m)
    const double m = 0.01;
    EXPECT_NEAR(LossRuns::poissonTail(2, m), 1 - std::exp(-m) * (1 + m), 1e-15);
    // For a tiny mean the tail is about m^2 / 2 = 5e-21. Taken as one minus the rest in doubles it
    // would be lost to rounding, so this holds the function to a method that keeps small tails.
    EXPECT_NEAR(LossRuns::poissonTail(2, 1e-10), 0.5e-20, 1e-30);
}

// Changes in quick succession through the gate ('D' down, 'U' up): 'r' reported as usual, '-'
// not, 'F' flapping begins there (the change itself reported first when marked 'R').
TEST(FlapGate, ReportsUntilItFlapsAndNeverLeavesAnOutageOpen) {
    struct Case {
        const char* name;
        int changes;
        const char* changesSeen;
        const char* got;
    };
    // In the third row the down before the fourth change was reported, so its up must be too, or
    // the outage would stay open in the report. In the fourth row the first up is not counted,
    // which leaves four changes, one short of flapping.
    const Case cases[] = {
        {"four changes are reported", 4, "DUDU", "rrrr"},
        {"the fifth, a down, begins it unreported", 4, "DUDUD", "rrrrF"},
        {"the fourth, an up after a reported down, is reported and begins it", 3, "DUDU", "rrrR"},
        {"the first up of a start is no change", 4, "UDUDU", "rrrrr"},
        {"nothing after it is reported", 4, "DUDUDUDU", "rrrrF---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlapGate gate(c.changes, 10, nullptr);
        std::string got;
        for (const char* e = c.changesSeen; *e; ++e) {
            const FlapGate::Pass p = gate.pass(*e == 'U');
            // The start of flapping is looked at first, so a change that is reported and also
            // begins it gives R and not r.
            got += p.began ? (p.report ? 'R' : 'F') : p.report ? 'r' : '-';
        }
        EXPECT_EQ(got, c.got);
        // A row with an F or R must still be flapping at its end.
        EXPECT_TRUE(gate.flapping() || std::string(c.got).find_first_of("FR") == std::string::npos);
    }
}
