#include "monitor/DegradedJudge.h"
#include "history/MinuteSummary.h"
#include "monitor/BinomialBound.h"
#include "monitor/DegradedTexts.h"
#include "settings/ConfFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

namespace {

using Change = DegradedJudge::Change;

// One behaviour of a path: the share of echoes lost and the round trip (uniform in mean+-jitter).
struct Path {
    double loss;
    double rttMs;
    double jitterMs = 0;
    int everyNth = 0; // > 0: exactly every nth echo lost instead of by chance
};

// Echoes on a test clock, each outcome drawn from the path's behaviour by a fixed seed.
class EchoFeed {
public:
    EchoFeed(DegradedJudge& judge, double perSecond) : Judge(judge), StepMs(1000.0 / perSecond) {}

    // Feeds the path for up to seconds; the seconds until the first change of that kind.
    std::optional<double> run(const Path& p, double seconds, Change wanted) {
        const qint64 start = NowMs;
        while (NowMs - start < qint64(seconds * 1000)) {
            NowMs += qint64(StepMs);
            ++Sent;
            const bool lost = p.everyNth > 0 ? Sent % p.everyNth == 0 : unit() < p.loss;
            const double rtt = p.rttMs + (2 * unit() - 1) * p.jitterMs;
            const Change c = Judge.add(NowMs, !lost, rtt);
            if (c == wanted)
                return double(NowMs - start) / 1000.0;
            if (c != Change::None)
                ADD_FAILURE() << "unexpected change at " << (NowMs - start) / 1000.0 << " s";
        }
        return std::nullopt;
    }

private:
    double unit() { return double(Rng()) / double(std::mt19937_64::max()); }

    DegradedJudge& Judge;
    double StepMs;
    qint64 NowMs = 1'800'000'000'000;
    qint64 Sent = 0;
    std::mt19937_64 Rng{20270103};
};

// A day of summaries of the path's behaviour, as the history would give them.
MinuteSummary dayOf(const Path& p, double perSecond) {
    MinuteSummary sum;
    std::mt19937_64 rng(7);
    const auto unit = [&] { return double(rng()) / double(std::mt19937_64::max()); };
    const int echoes = int(86400 * perSecond);
    for (int i = 0; i < echoes; ++i) {
        const bool lost = unit() < p.loss;
        const double rtt = p.rttMs + (2 * unit() - 1) * p.jitterMs;
        sum.addEcho(!lost, qint64(rtt * 1000));
    }
    return sum;
}

struct StepCase {
    const char* name;
    std::optional<Path> usual; // the day before; none: no baseline yet
    Path before, after;
    double perSecond;
    double withinS; // raised within this long; 0: not raised in an hour
};

constexpr double kFast = 5.0;
constexpr double kOneASecond = 1.0;
constexpr double kHour = 3600;

const StepCase kSteps[] = {
    {"loss 0 to 10 %, fast", Path{0, 20}, {0, 20}, {0.10, 20}, kFast, 300},
    {"loss 0 to 10 %, an echo a second", Path{0, 20}, {0, 20}, {0.10, 20}, kOneASecond, 300},
    {"loss 0 to 30 %", Path{0, 20}, {0, 20}, {0.30, 20}, kFast, 60},
    {"loss 0 to 30 % before any baseline", std::nullopt, {0, 20}, {0.30, 20}, kFast, 120},
    {"loss 2 % as usual stays healthy", Path{0.02, 20}, {0.02, 20}, {0.02, 20}, kFast, 0},
    {"loss 2 % as usual, an echo a second", Path{0.02, 20}, {0.02, 20}, {0.02, 20}, kOneASecond, 0},
    {"loss 0.5 % as usual stays healthy", Path{0.005, 20}, {0.005, 20}, {0.005, 20}, kFast, 0},
    {"round trip 20 to 200 ms", Path{0, 20, 2}, {0, 20, 2}, {0, 200, 2}, kFast, 60},
    {"round trip 20 to 2500 ms", Path{0, 20, 2}, {0, 20, 2}, {0, 2500, 2}, kFast, 60},
    {"round trip 20 to 2500 ms before any baseline",
     std::nullopt,
     {0, 20, 2},
     {0, 2500, 2},
     kFast,
     60},
    {"round trip 20 to 600+-200 ms", Path{0, 20, 2}, {0, 20, 2}, {0, 600, 200}, kFast, 60},
    {"600+-200 ms as usual stays healthy",
     Path{0, 600, 200},
     {0, 600, 200},
     {0, 600, 200},
     kFast,
     0},
    {"a small rise within the usual spread stays healthy",
     Path{0, 20, 10},
     {0, 20, 10},
     {0, 25, 10},
     kFast,
     0},
};

class DegradedSteps : public testing::TestWithParam<StepCase> {};

TEST_P(DegradedSteps, RaisedWithinTheStatedTimeOrNever) {
    const StepCase& c = GetParam();
    DegradedJudge judge{DegradedSettings{}};
    if (c.usual)
        judge.setBaseline(DegradedBaseline::fromSummary(dayOf(*c.usual, c.perSecond)));
    ASSERT_EQ(judge.baseline().has_value(), c.usual.has_value());
    EchoFeed feed(judge, c.perSecond);
    ASSERT_FALSE(feed.run(c.before, 600, Change::Raised)) << "raised before the step";
    const auto raisedAfter = feed.run(c.after, c.withinS > 0 ? c.withinS : kHour, Change::Raised);
    if (c.withinS == 0) {
        EXPECT_FALSE(raisedAfter) << "false DEGRADED after " << *raisedAfter << " s";
        return;
    }
    ASSERT_TRUE(raisedAfter) << "not raised within " << c.withinS << " s";
    EXPECT_TRUE(judge.degraded());
    // Back to the path before: cleared within a window and a half.
    const auto clearedAfter = feed.run(c.before, 450, Change::Cleared);
    EXPECT_TRUE(clearedAfter) << "still degraded " << 450 << " s after the fault ended";
}

INSTANTIATE_TEST_SUITE_P(Table, DegradedSteps, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<StepCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Between half the bound and the bound nothing changes: raised stays raised, and a path that
// never reached the bound does not raise.
TEST(DegradedHysteresis, LossBetweenHalfTheBoundAndTheBoundKeepsTheState) {
    DegradedJudge judge{DegradedSettings{}};
    judge.setBaseline(DegradedBaseline::fromSummary(dayOf({0, 20}, kFast)));
    const int window = int(kFast * 300);
    const int bound = judge.lossBound(window);
    const int nth = int(std::lround(window / (bound * 0.75))); // three quarters of the bound
    ASSERT_GT(window / nth, bound / 2);
    ASSERT_LT(window / nth + 1, bound);
    const Path halfway{0, 20, 0, nth};
    EchoFeed feed(judge, kFast);
    ASSERT_FALSE(feed.run({0, 20}, 600, Change::Raised));
    ASSERT_TRUE(feed.run({0.30, 20}, 60, Change::Raised));
    EXPECT_FALSE(feed.run(halfway, kHour, Change::Cleared));
    EXPECT_TRUE(feed.run({0, 20}, 450, Change::Cleared));
    EXPECT_FALSE(feed.run(halfway, kHour, Change::Raised));
}

TEST(DegradedHysteresis, ResetForgetsTheWindowAndTheState) {
    DegradedJudge judge{DegradedSettings{}};
    EchoFeed feed(judge, kFast);
    ASSERT_TRUE(feed.run({0.5, 20}, 60, Change::Raised));
    judge.reset();
    EXPECT_FALSE(judge.degraded());
    EXPECT_EQ(judge.echoes(), 0);
    // Too few echoes after the reset to judge: a lost echo alone raises nothing.
    EXPECT_EQ(judge.add(1, false, 0), Change::None);
}

// Late replies on a test clock: each echo of five a second is judged lost at its deadline and
// answered later; every event goes to the judge in the order of its time, as the watch hands
// them on. The reply takes its loss back and counts its round trip instead.
struct LateCase {
    const char* name;
    std::optional<Path> usual;
    int everyNth;            // this share of echoes is late (the others answered in time at 20 ms)
    double deadlineMs;       // when the late ones are judged lost
    double lateMs;           // and when their reply comes
    DegradedJudge::Cause by; // raised by
};

TEST(DegradedLateReplies, ALateReplyTakesItsLossBackAndCountsItsRoundTrip) {
    const LateCase cases[] = {
        // Slower than the ceiling: every echo lost by its deadline, every one answered.
        {"a 3.5 s path", std::nullopt, 1, 3000, 3500, DegradedJudge::Cause::Median},
        {"a 3.5 s path against the usual", Path{0, 20, 2}, 1, 3000, 3500,
         DegradedJudge::Cause::Median},
        // A fifth late: as losses, 20 % over the cap; as the round trips they are, a tail.
        {"a fifth of the echoes at 400 ms", Path{0, 20, 2}, 5, 200, 400, DegradedJudge::Cause::P95},
    };
    for (const LateCase& c : cases) {
        DegradedJudge judge{DegradedSettings{}};
        if (c.usual)
            judge.setBaseline(DegradedBaseline::fromSummary(dayOf(*c.usual, kFast)));
        struct Event {
            qint64 atMs;
            int kind; // 0 in time, 1 lost, 2 late
            qint64 sentAtMs;
        };
        std::vector<Event> events;
        constexpr qint64 start = 1'800'000'000'000;
        for (int i = 0; i < int(kFast * 120); ++i) {
            const qint64 sent = start + i * 200;
            if (i % c.everyNth != 0) {
                events.push_back({sent + 20, 0, sent});
                continue;
            }
            events.push_back({sent + qint64(c.deadlineMs), 1, sent});
            events.push_back({sent + qint64(c.lateMs), 2, sent});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.atMs < b.atMs; });
        std::optional<qint64> raisedAt;
        int maxLost = 0;
        for (const Event& e : events) {
            const Change change = e.kind == 2 ? judge.answeredLate(e.atMs, e.sentAtMs, c.lateMs)
                                              : judge.add(e.atMs, e.kind == 0, 20);
            maxLost = std::max(maxLost, judge.lost());
            EXPECT_NE(change, Change::Cleared) << c.name;
            if (change == Change::Raised && !raisedAt)
                raisedAt = e.atMs;
        }
        ASSERT_TRUE(raisedAt) << c.name;
        EXPECT_EQ(judge.finding().By, c.by) << c.name;
        // Only the losses whose reply is still on its way are held at once.
        EXPECT_EQ(judge.lost(), 0) << c.name;
        EXPECT_LE(maxLost, int(c.lateMs / 200) + 1) << c.name;
        EXPECT_NEAR(judge.loss(), 0.0, 1e-9) << c.name;
    }
}

// A late reply whose loss is not in the window (an outage's, left to DOWN) counts as a reply.
TEST(DegradedLateReplies, WithoutItsLossInTheWindowTheReplyIsCounted) {
    DegradedJudge judge{DegradedSettings{}};
    EXPECT_EQ(judge.answeredLate(1000, 0, 900), Change::None);
    EXPECT_EQ(judge.echoes(), 1);
    EXPECT_EQ(judge.lost(), 0);
    EXPECT_EQ(judge.medianMs(), 900);
}

// A schedule of an echo a minute keeps enough echoes to judge, whatever window is set.
TEST(DegradedWindow, ASlowScheduleKeepsTheLeastEchoesItJudgesBy) {
    DegradedJudge judge{DegradedSettings{}};
    EchoFeed feed(judge, 1.0 / 60);
    ASSERT_TRUE(feed.run({0.6, 20}, 4 * kHour, Change::Raised));
    EXPECT_EQ(judge.echoes(), DegradedJudge::kMinEchoes);
    EXPECT_GT(judge.spanMinutes(), 5);
}

TEST(DegradedTexts, TheReasonNamesTheFigureAndTheUsual) {
    DegradedBaseline usual;
    usual.Loss = 0.002;
    usual.MedianMs = 30;
    usual.P95Ms = 38;
    struct Case {
        std::optional<DegradedBaseline> base;
        Path after;
        const char* starts;
        const char* ends;
    } cases[] = {
        {usual, {0.5, 30}, "loss ", " % over 5 min (usual 0.2 %)"},
        {usual, {0, 410}, "round trip p95 41", " ms (usual 38 ms)"},
        {std::nullopt, {0, 3000}, "round trip median 3000 ms", "(no usual figure yet)"},
    };
    for (const Case& c : cases) {
        DegradedJudge judge{DegradedSettings{}};
        judge.setBaseline(c.base);
        EchoFeed feed(judge, kFast);
        ASSERT_TRUE(feed.run(c.after, 300, Change::Raised)) << c.starts;
        const QString text = judge.reasonText();
        EXPECT_TRUE(text.startsWith(QLatin1String(c.starts))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1String(c.ends))) << text.toStdString();
    }
}

TEST(DegradedBaselineFromSummaries, TooFewEchoesAreNoBaseline) {
    MinuteSummary few;
    for (int i = 0; i < DegradedBaseline::kMinEchoes - 1; ++i)
        few.addEcho(true, 20000);
    EXPECT_FALSE(DegradedBaseline::fromSummary(few));
    few.addEcho(false, 0);
    const auto b = DegradedBaseline::fromSummary(few);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->Loss, 1.0 / DegradedBaseline::kMinEchoes, 1e-9);
    ASSERT_TRUE(b->MedianMs);
    EXPECT_NEAR(*b->MedianMs, 20, 1);
}

// The bound is where the tail falls under alpha: one less would be reached more often.
TEST(BinomialBoundTail, TheBoundIsTheFirstCountUnderAlpha) {
    struct Case {
        int n;
        double p;
    };
    std::vector<Case> cases = {{1500, 0.005}, {1500, 0.02}, {300, 0.001}, {20, 0.01}, {1500, 0.05}};
    // Every size a window grows through, small ones and large, at the rates the judge uses.
    for (const double p : {0.001, 0.01, 0.05, 0.3})
        for (int n = 1; n <= 2000; n += n < 40 ? 1 : 97)
            cases.push_back({n, p});
    for (const Case& c : cases) {
        BinomialBound b(c.p, DegradedJudge::kAlpha);
        const int k = b.atLeast(c.n);
        EXPECT_LE(BinomialBound::tail(c.n, c.p, k), DegradedJudge::kAlpha) << c.n << " " << c.p;
        EXPECT_GT(BinomialBound::tail(c.n, c.p, k - 1), DegradedJudge::kAlpha) << c.n << " " << c.p;
        EXPECT_GT(k, c.n * c.p);
    }
}

TEST(DegradedSettingsRead, UnsetKeepsTheMainHostAsDesignedAndBadValuesAreNamed) {
    ConfFile conf;
    QStringList problems;
    const DegradedSettings unset = DegradedSettings::read(conf, &problems);
    EXPECT_EQ(unset, DegradedSettings{});
    EXPECT_FALSE(unset.Main);
    EXPECT_TRUE(unset.Targets);
    EXPECT_TRUE(problems.isEmpty());
    conf.setValue(QStringLiteral("degraded/main"), QStringLiteral("true"));
    conf.setValue(QStringLiteral("degraded/window_minutes"), QStringLiteral("0"));
    conf.setValue(QStringLiteral("degraded/p95_factor"), QStringLiteral("1.5"));
    conf.setValue(QStringLiteral("degraded/alert_after_minutes"), QStringLiteral("x"));
    const DegradedSettings s = DegradedSettings::read(conf, &problems);
    EXPECT_TRUE(s.Main);
    EXPECT_EQ(s.WindowMinutes, 5);
    EXPECT_DOUBLE_EQ(s.P95Factor, 1.5);
    EXPECT_EQ(s.AlertAfterMinutes, 5);
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[0].contains(QLatin1String("window_minutes")));
}

} // namespace
