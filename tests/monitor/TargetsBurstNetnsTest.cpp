// A burst of lost echoes on a real path, for each rule and transport: exactly the rule's count lost
// in a row is an outage every time, one fewer never is. The target's replies come from a responder
// that leaves a given number of requests unanswered; on a path this short the reply to the first
// echo after the burst arrives a fraction of a millisecond after the last lost echo's deadline, so
// a reply judged before that loss would end the run of losses one short.
#include "fixtures/NetnsTopology.h"
#include "icmp/HostEchoes.h"
#include "icmp/PingTransport.h"
#include "icmp/TPing.h"
#include "monitor/DesignedWatch.h"
#include "monitor/FastWatch.h"
#include "monitor/LinkMonitor.h"
#include "monitor/TargetSet.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

struct Rule {
    const char* name;
    bool fast;
    int threshold;
    int trials;
    bool pingComponent = false; // the main host's transport instead of HostEchoes
};

// The test's name carries the rule's name, not the struct's bytes (which hold a pointer).
void PrintTo(const Rule& rule, std::ostream* os) {
    *os << rule.name;
}

class TargetsBurstNetns : public ::testing::TestWithParam<Rule> {};

TEST_P(TargetsBurstNetns, ExactlyTheCountLostIsDownEveryTimeOneFewerNever) {
    NV_REQUIRE_PRIVILEGED();
    const Rule rule = GetParam();
    QString error;
    auto net = nvtest::NetnsTopology::create(&error);
    ASSERT_TRUE(net) << error.toStdString();
    ASSERT_TRUE(net->startResponder(0)) << net->lastError().toStdString();
    QString remedy;
    auto echoes = HostEchoes::open(&error, &remedy);
    ASSERT_TRUE(echoes) << error.toStdString();
    TPing ping;
    PingTransport pinged(ping);
    ProbeTransport& probes = rule.pingComponent ? static_cast<ProbeTransport&>(pinged) : *echoes;

    TargetSet targets;
    TargetSettings settings;
    settings.Targets = {nvtest::NetnsTopology::targetAddress()};
    settings.Fast = rule.fast;
    targets.setSettings(settings);
    std::vector<bool> judged; // each echo's verdict, in order
    int downs = 0, ups = 0;
    QObject::connect(&targets, &TargetSet::EchoJudged,
                     [&](const EchoOutcome& o) { judged.push_back(o.Success); });
    QObject::connect(&targets, &TargetSet::LinkWentDown, [&] { ++downs; });
    QObject::connect(&targets, &TargetSet::LinkCameUp, [&] { ++ups; });
    targets.start(probes, 1, 500);
    ASSERT_TRUE(testfs::waitFor([&] { return ups == 1; }, 10000));

    // After the drop, a run of `lost` failures and then a reply.
    const auto burstJudged = [&](std::size_t from, int lost) {
        int run = 0;
        for (std::size_t i = from; i < judged.size(); ++i) {
            if (!judged[i]) {
                ++run;
            } else if (run > 0) {
                return run == lost;
            }
        }
        return false;
    };
    for (int trial = 0; trial < rule.trials; ++trial) {
        for (const int lost : {rule.threshold, rule.threshold - 1}) {
            const int downsBefore = downs;
            const std::size_t mark = judged.size();
            ASSERT_TRUE(net->responderDrops(lost)) << net->lastError().toStdString();
            ASSERT_TRUE(testfs::waitFor([&] { return burstJudged(mark, lost); }, 30000))
                << rule.name << " trial " << trial << ", " << lost << " lost";
            EXPECT_EQ(downs, downsBefore + (lost == rule.threshold ? 1 : 0))
                << rule.name << " trial " << trial << ", " << lost << " lost in a row";
            ASSERT_TRUE(testfs::waitFor([&] { return ups == downs + 1; }, 10000));
        }
    }
    targets.stop();
}

INSTANTIATE_TEST_SUITE_P(
    EachRule, TargetsBurstNetns,
    ::testing::Values(Rule{"designed", false, LinkMonitor::FailureThreshold, 2},
                      Rule{"fast", true, FastWatch::kThreshold, 10},
                      Rule{"designed_ping_component", false, LinkMonitor::FailureThreshold, 2,
                           true}),
    [](const ::testing::TestParamInfo<Rule>& i) { return std::string(i.param.name); });

} // namespace
