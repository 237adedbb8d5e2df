#include "monitor/TargetJudge.h"
#include "platform/Clock.h"
#include "support/FixedClock.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

using C = TargetJudge::Change;

constexpr int kDesigned = 4; // the main host's rule
constexpr int kFast = 6;

struct JudgeCase {
    const char* name;
    int threshold;
    int carried;         // failures counted before the session
    const char* echoes;  // '.' reply, 'x' failure
    const char* changes; // per echo: '-' none, 'D' down, 'U' up
    const char* states;  // after each echo: 'f' first check, 'u' up, 'd' down
    int failsAfter;
};

// The designed transitions, and the same rule at the fast threshold.
const JudgeCase kCases[] = {
    {"the first reply reports up", kDesigned, 0, ".", "U", "u", 0},
    {"replies after that are quiet", kDesigned, 0, "...", "U--", "uuu", 0},
    {"failures before the first reply keep the first check", kDesigned, 0, "xxx", "---", "fff", 3},
    {"down at the fourth failure from the start", kDesigned, 0, "xxxx", "---D", "fffd", 0},
    {"down at the fourth failure in a row", kDesigned, 0, ".xxxx", "U---D", "uuuud", 0},
    {"a reply resets the count", kDesigned, 0, ".xxx.xxxx", "U-------D", "uuuuuuuud", 0},
    {"a reply after three failures clears them", kDesigned, 0, ".xxx.", "U----", "uuuuu", 0},
    {"failures while down are not counted", kDesigned, 0, "xxxxxxx", "---D---", "fffdddd", 0},
    {"the first reply after down reports up", kDesigned, 0, "xxxx.", "---DU", "fffdu", 0},
    {"a count carried into the session counts on", kDesigned, 2, "xx", "-D", "fd", 0},
    {"a carried count ends at the first reply", kDesigned, 3, ".x", "U-", "uu", 1},
    {"the fast rule: six lost in a row", kFast, 0, ".xxxxx.xxxxxx.", "U-----------DU",
     "uuuuuuuuuuuudu", 0},
    {"the fast rule: the first reply reports up", kFast, 0, "xxxxx.", "-----U", "fffffu", 0},
};

// Late replies and replies in a row before up. Each echo is sent one second after the one
// before; 'L' is a late reply to the last echo that failed, 'E' one to the echo that failed
// just before the last reply (an earlier run's).
struct LateCase {
    const char* name;
    int upAfter;
    const char* echoes;
    const char* changes;
    const char* states;
};

const LateCase kLateCases[] = {
    {"a late reply ends the run of losses", 1, ".xxxxxLxxxxx", "U-----------", "uuuuuuuuuuuu"},
    {"without it the run is down", 1, ".xxxxxxxxxxx", "U-----D-----", "uuuuuudddddd"},
    {"a late reply to the run's echo ends the outage", 1, ".xxxxxxL", "U-----DU", "uuuuuudu"},
    {"a late reply to an earlier run's echo changes nothing", 1, ".x.xxxxxE", "U--------",
     "uuuuuuuuu"},
    {"nor the outage of a later run", 1, ".x.xxxxxxE", "U-------D-", "uuuuuuuudd"},
    {"a late first reply reports up", 1, "xxL", "--U", "ffu"},
    {"up after three replies in a row", 3, "xxxxxx...", "-----D--U", "fffffdddu"},
    {"a loss starts the three again", 3, "xxxxxx..x...", "-----D-----U", "fffffddddddu"},
    {"up_after does not hold back the first reply", 3, ".", "U", "u"},
    {"late replies count in the row", 3, "xxxxxxLLL", "-----D--U", "fffffdddu"},
};

char stateLetter(const TargetJudge& j) {
    return j.firstCheck() ? 'f' : j.down() ? 'd' : 'u';
}

} // namespace

TEST(TargetJudge, FollowsTheRule) {
    FixedClock time;
    Clock::setCurrent(&time);
    const auto restore = qScopeGuard([] { Clock::setCurrent(nullptr); });
    for (const JudgeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TargetJudge j(c.threshold);
        j.start(c.carried);
        EXPECT_TRUE(j.firstCheck());
        EXPECT_EQ(j.failCount(), c.carried);
        QString got;
        QString states;
        for (const char* e = c.echoes; *e; ++e) {
            time.Now = time.Now.addSecs(1);
            const C ch = *e == '.' ? j.replied(time.Now) : j.failed(time.Now);
            got += ch == C::WentDown ? 'D' : ch == C::CameUp ? 'U' : '-';
            states += stateLetter(j);
        }
        EXPECT_EQ(got.toStdString(), c.changes);
        EXPECT_EQ(states.toStdString(), c.states);
        EXPECT_EQ(j.failCount(), c.failsAfter);
    }
}

// A host judged by a faster watch takes that watch's verdicts; a session's end leaves it up
// with its count kept for the next.
TEST(TargetJudge, TakesAnotherJudgesVerdictsAndEndsUp) {
    FixedClock time;
    Clock::setCurrent(&time);
    const auto restore = qScopeGuard([] { Clock::setCurrent(nullptr); });
    TargetJudge j(kDesigned);
    j.start();
    const QDateTime t0 = time.Now;
    j.answeredElsewhere();
    EXPECT_FALSE(j.firstCheck());
    EXPECT_FALSE(j.down());
    j.failed(t0.addSecs(1));
    j.wentDown(t0.addSecs(2));
    EXPECT_TRUE(j.down());
    EXPECT_EQ(j.failCount(), 0);
    EXPECT_EQ(j.outageStart(), t0.addSecs(2));
    EXPECT_FALSE(j.outageEnd().isValid());
    j.answeredElsewhere(); // a reply seen while down does not end the outage
    EXPECT_TRUE(j.down());
    j.cameUp(t0.addSecs(9));
    EXPECT_FALSE(j.down());
    EXPECT_EQ(j.outageEnd(), t0.addSecs(9));
    j.failed(t0.addSecs(10));
    j.stop();
    EXPECT_FALSE(j.firstCheck());
    EXPECT_FALSE(j.down());
    EXPECT_EQ(j.failCount(), 1);
}

// Echoes are timed in UTC; the times kept, which people read, are local.
TEST(TargetJudge, AnOutageRunsFromItsFirstFailureToItsFirstReply) {
    FixedClock time;
    Clock::setCurrent(&time);
    const auto restore = qScopeGuard([] { Clock::setCurrent(nullptr); });
    TargetJudge j(4);
    j.start();
    EXPECT_EQ(j.state(), TargetStatus::State::Unknown);
    const QDateTime t0 = time.nowUtc();
    j.replied(t0);
    j.failed(t0.addSecs(2)); // the first of the run
    j.failed(t0.addSecs(3));
    j.replied(t0.addSecs(4)); // breaks it
    for (int i = 5; i <= 8; ++i)
        j.failed(t0.addSecs(i));
    ASSERT_TRUE(j.down());
    EXPECT_EQ(j.outageStart(), t0.addSecs(5));
    EXPECT_EQ(j.since(), t0.addSecs(5));
    j.replied(t0.addSecs(30));
    EXPECT_EQ(j.outageEnd(), t0.addSecs(30));
    EXPECT_EQ(j.state(), TargetStatus::State::Up);
    for (const QDateTime& kept : {j.outageStart(), j.outageEnd(), j.since()})
        EXPECT_EQ(kept.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(j.outageStart().toString(Qt::ISODate), time.Now.addSecs(5).toString(Qt::ISODate));
}

TEST(TargetJudge, TakesLateRepliesAndRepliesInARow) {
    FixedClock time;
    Clock::setCurrent(&time);
    const auto restore = qScopeGuard([] { Clock::setCurrent(nullptr); });
    for (const LateCase& c : kLateCases) {
        SCOPED_TRACE(c.name);
        TargetJudge j(kFast, c.upAfter);
        j.start();
        QDateTime lastFailed;
        QDateTime failedBeforeReply;
        QDateTime lastReply;
        QString got;
        QString states;
        for (const char* e = c.echoes; *e; ++e) {
            time.Now = time.Now.addSecs(1);
            C ch = C::None;
            if (*e == '.') {
                ch = j.replied(time.Now);
                failedBeforeReply = lastFailed;
            } else if (*e == 'x') {
                ch = j.failed(time.Now);
                lastFailed = time.Now;
            } else {
                ch = j.repliedLate(*e == 'L' ? lastFailed : failedBeforeReply, time.Now);
            }
            got += ch == C::WentDown ? 'D' : ch == C::CameUp ? 'U' : '-';
            states += stateLetter(j);
        }
        EXPECT_EQ(got.toStdString(), c.changes);
        EXPECT_EQ(states.toStdString(), c.states);
    }
}
