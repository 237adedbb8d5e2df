// A host that answers late is not down, on a real path: the target's replies come from a
// responder whose delay the test steps while the fast rule watches. A round trip that grows by
// steps the rule can follow, up to a path slower than the timeout's ceiling, is never down; one
// step to 2.5 s at once looks like a silent cut until the first late reply, which ends that
// outage, and the slow path is not down again.
#include "fixtures/NetnsTopology.h"
#include "icmp/HostEchoes.h"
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

} // namespace
