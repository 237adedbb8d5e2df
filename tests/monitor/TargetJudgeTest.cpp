/*
 * Feeds scripted echo results to a TargetJudge and checks which of them report a change of state.
 * The first test runs a table, with a fresh judge for each row, and turns the returned changes
 * into letters; the second passes explicit times and checks where an outage begins and ends. Both
 * install a fixed clock before the judge is made.
 */
#include "monitor/TargetJudge.h"
#include "platform/Clock.h"
#include "support/FixedClock.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

using C = TargetJudge::Change;

struct JudgeCase {
    const char* name;
    int threshold;
    const char* echoes;  // '.' reply, 'x' failure
    const char* changes; // per echo: '-' none, 'D' down, 'U' up
};

const JudgeCase kCases[] = {
    {"the first reply reports up", 4, ".", "U"},
    {"replies after that are quiet", 4, "...", "U--"},
    {"down at the fourth failure in a row", 4, ".xxxx", "U---D"},
    {"a reply breaks the run", 4, ".xxx.xxxx", "U-------D"},
    {"failures from the start count", 4, "xxxx", "---D"},
    {"failures while down count no more", 4, "xxxxxxxx.", "---D----U"},
    {"the fast rule: six lost in a row", 6, ".xxxxx.xxxxxx.", "U-----------DU"},
};

} // namespace

TEST(TargetJudge, FollowsTheRule) {
    FixedClock time;
    Clock::setCurrent(&time);
    const auto restore = qScopeGuard([] { Clock::setCurrent(nullptr); });
    for (const JudgeCase& c : kCases) {
        TargetJudge j(c.threshold);
        j.start();
        QString got;
        for (const char* e = c.echoes; *e; ++e) {
            time.Now = time.Now.addSecs(1);
            const C ch = *e == '.' ? j.replied(time.Now) : j.failed(time.Now);
            got += ch == C::WentDown ? 'D' : ch == C::CameUp ? 'U' : '-';
        }
        EXPECT_EQ(got.toStdString(), c.changes) << c.name;
    }
}

TEST(TargetJudge, AnOutageRunsFromItsFirstFailureToItsFirstReply) {
    FixedClock time;
    Clock::setCurrent(&time);
    // Declared after time and so destroyed before it: the global pointer is cleared even when the
    // ASSERT below leaves the test early.
    const auto restore = qScopeGuard([] { Clock::setCurrent(nullptr); });
    TargetJudge j(4);
    j.start();
    EXPECT_EQ(j.state(), TargetStatus::State::Unknown);
    const QDateTime t0 = time.Now;
    j.replied(t0);
    j.failed(t0.addSecs(2)); // the first of the run
    j.failed(t0.addSecs(3));
    j.replied(t0.addSecs(4)); // breaks it
    // The four failures at 5 to 8 s reach the threshold of 4. The outage is dated from 5 s, not
    // from 8 s when it is recognised; those at 2 and 3 s no longer count.
    for (int i = 5; i <= 8; ++i)
        j.failed(t0.addSecs(i));
    ASSERT_TRUE(j.down());
    EXPECT_EQ(j.outageStart(), t0.addSecs(5));
    EXPECT_EQ(j.since(), t0.addSecs(5));
    j.replied(t0.addSecs(30));
    EXPECT_EQ(j.outageEnd(), t0.addSecs(30));
    EXPECT_EQ(j.state(), TargetStatus::State::Up);
}
