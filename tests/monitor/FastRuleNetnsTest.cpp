// The fast rule's numbers and reports on a real path in namespaces of the test's own: at 20
// echoes a second and 8 lost, every silent cut is one down; bursts of ten lost make the burst
// line; at 50 % loss with up_after=3 and flap detection the host is said to flap once, and its
// changes after that make no lines.
#include "fixtures/NetnsTopology.h"
#include "icmp/HostEchoes.h"
#include "monitor/TargetSet.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The counters are filled by the lambdas that start() connects, so a test waits on them and
// compares exact values. Members are destroyed in reverse order: targets goes first, while the
// echo engine it was started on and the namespaces still exist.
struct RuleRig {
    std::unique_ptr<nvtest::NetnsTopology> net;
    std::unique_ptr<HostEchoes> echoes;
    TargetSet targets;
    QStringList lines;
    int judged = 0;
    int ups = 0;
    int downs = 0; // the watch's own changes, reported or not
    int changes = 0;

    // The target address and the fast mode are set here whatever base says; the rule and the flap
    // settings come from base.
    bool start(const TargetSettings& base, bool responder, QString* error) {
        net = nvtest::NetnsTopology::create(error);
        if (!net)
            return false;
        if (responder && !net->startResponder(0)) {
            *error = net->lastError();
            return false;
        }
        QString remedy;
        echoes = HostEchoes::open(error, &remedy);
        if (!echoes)
            return false;
        TargetSettings s = base;
        s.Targets = {nvtest::NetnsTopology::targetAddress()};
        s.Fast = true;
        targets.setSettings(s);
        // The connections are made before targets.start(), so the first up and the line that
        // states the bound are not missed.
        QObject::connect(&targets, &TargetSet::line, [this](const QString& l) { lines << l; });
        QObject::connect(&targets, &TargetSet::LinkCameUp, [this] { ++ups; });
        QObject::connect(&targets, &TargetSet::LinkWentDown, [this] { ++downs; });
        QObject::connect(&targets, &TargetSet::EchoJudged, [this](const EchoOutcome&) {
            ++judged;
            // The state is sampled once per verdict, so changes goes on growing while no lines are
            // made. Leaving Unknown at the start is not counted: from unknown to up, down and up
            // again gives two.
            const auto st = targets.statuses().front().St;
            if (st != lastState && lastState != TargetStatus::State::Unknown)
                ++changes;
            lastState = st;
        });
        targets.start(*echoes, 2, 1000);
        return true;
    }
    bool nft(const QString& rule) {
        return net->run(net->targetNamespace(), {QStringLiteral("nft"), rule});
    }
    // The table must exist before the chain, and the && stops at the first command that fails. The
    // chain names no policy, so it accepts echoes until a test adds a drop rule.
    bool addChain() {
        return nft(QStringLiteral("add table inet nvrule")) &&
               nft(QStringLiteral(
                   "add chain inet nvrule in { type filter hook input priority 0; }"));
    }
    // Matches by prefix, so lines that differ in what follows are counted together.
    int count(const QString& start) const {
        int n = 0;
        for (const QString& l : lines)
            n += l.startsWith(start) ? 1 : 0;
        return n;
    }
    TargetStatus::State lastState = TargetStatus::State::Unknown;
};

TargetSettings twentyAndEight() {
    TargetSettings s;
    s.Rule = {20, 8};
    // These settings are not read from a file, where TargetSettings::read() sets RuleNamed if the
    // rule is given, so it is set by hand.
    s.RuleNamed = true;
    return s;
}

TEST(FastRuleNetns, AtTwentyASecondAndEightLost_EverySilentCutIsOneDown) {
    NV_REQUIRE_PRIVILEGED();
    RuleRig rig;
    QString error;
    ASSERT_TRUE(rig.start(twentyAndEight(), false, &error)) << error.toStdString();
    // The first up comes from the start, not from an outage, so ups runs one ahead: cut 0 waits
    // for downs 1 and then ups 2.
    ASSERT_TRUE(testfs::waitFor([&] { return rig.ups == 1; }, 10000));
    ASSERT_EQ(rig.count(QStringLiteral("fast: 20/s, 8 lost: a silent cut in about 0.6 s")), 1)
        << rig.lines.join('\n').toStdString();
    ASSERT_TRUE(rig.addChain()) << rig.net->lastError().toStdString();
    constexpr int kCuts = 10;
    for (int cut = 0; cut < kCuts; ++cut) {
        ASSERT_TRUE(rig.nft("add rule inet nvrule in icmp type echo-request drop"));
        ASSERT_TRUE(testfs::waitFor([&] { return rig.downs == cut + 1; }, 10000)) << cut;
        // Down: the last reply is a past one, kept with its time.
        const TargetStatus down = rig.targets.statuses().front();
        ASSERT_TRUE(down.LastReplyMs && down.RoundTripMs && down.SinceMs) << cut;
        EXPECT_LE(*down.LastReplyMs, QDateTime::currentMSecsSinceEpoch());
        // Flushing takes out the drop rule but leaves the chain and its hook, so the next cut
        // needs just the rule again.
        ASSERT_TRUE(rig.nft("flush chain inet nvrule in"));
        ASSERT_TRUE(testfs::waitFor([&] { return rig.ups == cut + 2; }, 10000)) << cut;
        // Up since the reply that ended the outage: the last reply is that one or later.
        const TargetStatus up = rig.targets.statuses().front();
        ASSERT_TRUE(up.LastReplyMs && up.SinceMs) << cut;
        EXPECT_GE(*up.LastReplyMs, *up.SinceMs);
        // The whole outage lies between the two replies, so the later one must be strictly newer.
        EXPECT_GT(*up.LastReplyMs, *down.LastReplyMs);
        // A few answered echoes between cuts, so that each cut begins on a live path.
        const int mark = rig.judged;
        ASSERT_TRUE(testfs::waitFor([&] { return rig.judged >= mark + 5; }, 10000));
    }
    // Ten cuts give ten DOWN lines and eleven UP lines, the first of those from the start.
    EXPECT_EQ(rig.count(QStringLiteral("Link DOWN to ")), kCuts);
    EXPECT_EQ(rig.count(QStringLiteral("Link UP to ")), kCuts + 1);
    rig.targets.stop();
}

TEST(FastRuleNetns, BurstsOfTenLost_SayTheBoundDoesNotHold) {
    NV_REQUIRE_PRIVILEGED();
    RuleRig rig;
    QString error;
    ASSERT_TRUE(rig.start(twentyAndEight(), true, &error)) << error.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return rig.ups == 1; }, 10000));
    const QString burstLine = QStringLiteral("loss on %1 comes in bursts: the fast rule's bound "
                                             "does not hold here")
                                  .arg(nvtest::NetnsTopology::targetAddress());
    // Ten lost in a row pass the rule's eight, so each burst also makes a down and an up: ups goes
    // from 1 to 2 and then 3. The check at the top runs after no burst and after one, since a
    // single burst must not make the line. The 100 verdicts before a burst take about 5 s at 20 a
    // second.
    for (int burst = 0; burst < 2; ++burst) {
        EXPECT_FALSE(rig.lines.contains(burstLine)) << "after " << burst << " bursts";
        const int mark = rig.judged;
        ASSERT_TRUE(testfs::waitFor([&] { return rig.judged >= mark + 100; }, 20000));
        ASSERT_TRUE(rig.net->responderDrops(10)) << rig.net->lastError().toStdString();
        ASSERT_TRUE(testfs::waitFor([&] { return rig.ups == burst + 2; }, 10000)) << burst;
    }
    ASSERT_TRUE(testfs::waitFor([&] { return rig.lines.contains(burstLine); }, 5000))
        << rig.lines.join('\n').toStdString();
    EXPECT_EQ(rig.lines.count(burstLine), 1);
    rig.targets.stop();
}

TEST(FastRuleNetns, HalfTheEchoesLost_WithUpAfterThree_FlapsOnceAndThenSaysNothing) {
    NV_REQUIRE_PRIVILEGED();
    TargetSettings s;
    // Four lost in a row come often at 50 % loss: 3600 x 20 x 0.5 x 0.5^4 = 2250 an hour, or one
    // in 1.6 s, before the wait for up_after is counted. Enough changes for flapping therefore fit
    // well within the 120 s wait.
    s.Rule = {20, 4};
    s.UpAfter = 3;
    s.FlapChanges = 4;
    s.FlapMinutes = 10;
    RuleRig rig;
    QString error;
    ASSERT_TRUE(rig.start(s, false, &error)) << error.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return rig.ups == 1; }, 10000));
    ASSERT_TRUE(rig.addChain()) << rig.net->lastError().toStdString();
    // The drop applies when the random number, 0 or 1, is 0. It has to be random: dropping every
    // second echo in turn is also 50 % loss but never loses four in a row.
    ASSERT_TRUE(
        rig.nft("add rule inet nvrule in icmp type echo-request numgen random mod 2 0 drop"))
        << rig.net->lastError().toStdString();
    const QString flapping =
        QStringLiteral("Link FLAPPING to ") + nvtest::NetnsTopology::targetAddress();
    ASSERT_TRUE(testfs::waitFor([&] { return rig.lines.contains(flapping); }, 120000))
        << rig.lines.join('\n').toStdString();
    const qsizetype at = rig.lines.indexOf(flapping);
    const int changesThen = rig.changes;
    // Six more changes show that the silence is not just a lack of changes. The waits add up to
    // 250 s at most, well under the ten-minute window, so the flapping cannot settle meanwhile.
    ASSERT_TRUE(testfs::waitFor([&] { return rig.changes >= changesThen + 6; }, 120000));
    EXPECT_EQ(rig.lines.count(flapping), 1);
    for (qsizetype i = at + 1; i < rig.lines.size(); ++i)
        EXPECT_FALSE(rig.lines[i].startsWith(QStringLiteral("Link ")))
            << rig.lines[i].toStdString();
    // Before it, at most the changes the count allows were said.
    EXPECT_LE(rig.count(QStringLiteral("Link DOWN to ")) + rig.count(QStringLiteral("Link UP to ")),
              1 + s.FlapChanges);
    rig.targets.stop();
}

} // namespace
