// A host that answers late is not down, on a real path: the target's replies come from a
// responder whose delay the test steps while the fast rule watches. A round trip that grows by
// steps the rule can follow, up to a path slower than the timeout's ceiling, is never down; one
// step to 2.5 s at once looks like a silent cut until the first late reply, which ends that
// outage, and the slow path is not down again. A slow path is DEGRADED by its round trips, its
// late replies counted as the replies they are, never as loss.
#include "fixtures/NetnsTopology.h"
#include "icmp/HostEchoes.h"
#include "monitor/DegradedSet.h"
#include "monitor/TargetSet.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct LateRig {
    std::unique_ptr<nvtest::NetnsTopology> net;
    std::unique_ptr<HostEchoes> echoes;
    TargetSet targets;
    // In order: 'D' down, 'U' up, '.' reply in time, 'x' lost, 'L' late reply.
    std::string events;
    int downs = 0;
    int judged = 0;
    int late = 0;
    std::int64_t longestLateUs = 0;

    bool start(int delayMs, QString* error) {
        net = nvtest::NetnsTopology::create(error);
        if (!net)
            return false;
        if (!net->startResponder(delayMs)) {
            *error = net->lastError();
            return false;
        }
        QString remedy;
        echoes = HostEchoes::open(error, &remedy);
        if (!echoes)
            return false;
        TargetSettings s;
        s.Targets = {nvtest::NetnsTopology::targetAddress()};
        s.Fast = true;
        targets.setSettings(s);
        QObject::connect(&targets, &TargetSet::LinkWentDown, [this] {
            ++downs;
            events += 'D';
        });
        QObject::connect(&targets, &TargetSet::LinkCameUp, [this] { events += 'U'; });
        QObject::connect(&targets, &TargetSet::EchoJudged, [this](const EchoOutcome& o) {
            ++judged;
            events += o.Success ? '.' : 'x';
        });
        QObject::connect(&targets, &TargetSet::EchoAnsweredLate, [this](const EchoOutcome& o) {
            ++late;
            longestLateUs = std::max(longestLateUs, o.RoundTripUs);
            events += 'L';
            EXPECT_TRUE(o.Late && o.Success);
        });
        targets.start(*echoes, 2, 1000);
        return true;
    }
    // Waits for `count` more verdicts.
    bool verdicts(int count) {
        const int until = judged + count;
        return testfs::waitFor([&] { return judged >= until; }, 60000);
    }
};

TEST(FastLateNetns, ARoundTripGrowingBySteps_UpToPastTheCeiling_IsNeverDown) {
    NV_REQUIRE_PRIVILEGED();
    LateRig rig;
    QString error;
    ASSERT_TRUE(rig.start(20, &error)) << error.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return rig.events.find('U') != std::string::npos; }, 10000));
    // Each step is less than the six lost echoes' 1.2 s, so each late reply comes before the
    // count that its step began is complete; without it the losses would add up to a down.
    for (const int delayMs : {800, 1600, 2400, 3200, 3500}) {
        ASSERT_TRUE(rig.net->responderDelay(delayMs)) << rig.net->lastError().toStdString();
        ASSERT_TRUE(rig.verdicts(25)) << delayMs << " ms";
        EXPECT_EQ(rig.downs, 0) << "at " << delayMs << " ms: " << rig.events;
    }
    // Beyond the 3 s ceiling every echo is lost by its deadline and answered late.
    ASSERT_TRUE(rig.verdicts(50));
    EXPECT_EQ(rig.downs, 0) << rig.events;
    EXPECT_GT(rig.late, 50);
    EXPECT_GE(rig.longestLateUs, 3'400'000);
    rig.targets.stop();
}

TEST(FastLateNetns, AStepTo2500msAtOnce_EndsItsDownAtTheFirstLateReply_AndStaysUp) {
    NV_REQUIRE_PRIVILEGED();
    LateRig rig;
    QString error;
    ASSERT_TRUE(rig.start(20, &error)) << error.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return rig.events.find('U') != std::string::npos; }, 10000));
    const std::size_t mark = rig.events.size();
    ASSERT_TRUE(rig.net->responderDelay(2500)) << rig.net->lastError().toStdString();
    ASSERT_TRUE(rig.verdicts(60));
    const std::string after = rig.events.substr(mark);
    // Until the first late reply a step and a silent cut look alike: at most that one down,
    // and the late reply, not a reply in time, reports the host up.
    EXPECT_LE(rig.downs, 1) << after;
    const std::size_t down = after.find('D');
    if (down != std::string::npos) {
        const std::size_t up = after.find('U', down);
        ASSERT_NE(up, std::string::npos) << after;
        const std::size_t inTime = after.find('.', down);
        EXPECT_TRUE(inTime == std::string::npos || inTime > up) << after;
        // The up comes before the late outcome that made it (and the loss it follows).
        const std::string next = after.substr(up + 1, 2);
        EXPECT_TRUE(next.rfind('L', 0) == 0 || next == "xL") << "up at a late reply: " << after;
    }
    EXPECT_GT(rig.late, 0);
    rig.targets.stop();
}

struct LatencyCase {
    const char* name;
    std::vector<int> delaysMs; // the responder's delay, step by step (about 5 s each)
    int jitterMs;
    bool usual20ms;  // the day's figures (20 ms) given to the judge; else only the caps count
    int medianCapMs; // [degraded] median_cap_ms (the p95 cap out of the way)
    const char* by;  // the DEGRADED line's reason begins so
};

void PrintTo(const LatencyCase& c, std::ostream* os) {
    *os << c.name;
}

// A one-minute window.
const LatencyCase kLatency[] = {
    {"a step from 20 to 200 ms", {200}, 0, true, 1000, "round trip p95 "},
    {"600 +- 200 ms", {600}, 200, true, 1000, "round trip p95 "},
    // Past the timeout's ceiling every echo is lost by its deadline and answered late: as
    // losses they would be DEGRADED by loss long before the median cap.
    {"steps up to a 3.5 s path",
     {800, 1600, 2400, 3200, 3500},
     0,
     false,
     3000,
     "round trip median 3"},
};

class FastLateLatency : public testing::TestWithParam<LatencyCase> {};

TEST_P(FastLateLatency, ASlowPathIsDegradedByItsRoundTripsNeverDown) {
    NV_REQUIRE_PRIVILEGED();
    const LatencyCase& c = GetParam();
    LateRig rig;
    QString error;
    ASSERT_TRUE(rig.start(20, &error)) << error.toStdString();
    const QString host = nvtest::NetnsTopology::targetAddress();
    DegradedSet degraded;
    DegradedSettings s;
    s.WindowMinutes = 1;
    s.MedianCapMs = c.medianCapMs;
    s.P95CapMs = 60000;
    degraded.setSettings(s);
    degraded.setHosts({host}, QString());
    if (c.usual20ms) {
        DegradedBaseline usual;
        usual.MedianMs = 20;
        usual.P95Ms = 22;
        degraded.setBaseline(host, usual);
    }
    QStringList lines;
    QObject::connect(&degraded, &DegradedSet::line, [&](const QString& l) { lines << l; });
    QObject::connect(&rig.targets, &TargetSet::EchoJudged, &degraded, &DegradedSet::judged);
    QObject::connect(&rig.targets, &TargetSet::EchoAnsweredLate, &degraded,
                     &DegradedSet::answeredLate);
    QObject::connect(&rig.targets, &TargetSet::Unreachable, &degraded, &DegradedSet::wentDown);
    ASSERT_TRUE(testfs::waitFor([&] { return rig.events.find('U') != std::string::npos; }, 10000));
    ASSERT_TRUE(rig.verdicts(50));
    ASSERT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();

    ASSERT_TRUE(rig.net->responderJitter(c.jitterMs)) << rig.net->lastError().toStdString();
    for (const int delayMs : c.delaysMs) {
        ASSERT_TRUE(rig.net->responderDelay(delayMs)) << rig.net->lastError().toStdString();
        ASSERT_TRUE(rig.verdicts(25)) << delayMs << " ms";
    }
    ASSERT_TRUE(testfs::waitFor([&] { return !lines.isEmpty(); }, 120000)) << rig.events;
    EXPECT_TRUE(lines[0].startsWith("Link DEGRADED to " + host + ": " + c.by))
        << lines[0].toStdString();
    EXPECT_EQ(rig.downs, 0) << rig.events;
    EXPECT_TRUE(degraded.degraded(host));
    rig.targets.stop();
}

INSTANTIATE_TEST_SUITE_P(Table, FastLateLatency, testing::ValuesIn(kLatency),
                         [](const testing::TestParamInfo<LatencyCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

} // namespace
