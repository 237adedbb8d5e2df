// The fast rule's false alarms over minutes of real loss, each in real time (labelled long):
// ten minutes of 3 % random loss at the default rule (about 3000 echoes; by the arithmetic
// 3600 x 5 x 0.97 x 0.03^6 = 1.3e-5 an hour), ten minutes of 5 % at 20 a second and 8 lost
// (12000 echoes; 2.7e-6 an hour) raise no DOWN; bursts of ten lost five minutes apart, under a
// count above ten, raise no DOWN and make the burst line once.
#include "FastTargetRig.h"

#include <iostream>

namespace {

// Ten minutes of echoes at rate a second, loss percent dropped at random at the target: no DOWN.
void randomLossRaisesNoDown(const TargetSettings& settings, int rate, int percent) {
    NV_REQUIRE_PRIVILEGED();
    FastTargetRig rig;
    QString error;
    ASSERT_TRUE(rig.start(&error, settings)) << error.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return rig.upAt.size() == 1; }, 10000));
    ASSERT_TRUE(rig.addChain()) << rig.net->lastError().toStdString();
    ASSERT_TRUE(rig.nft(QStringLiteral("add rule inet nvloss in icmp type echo-request numgen "
                                       "random mod 100 < %1 drop")
                            .arg(percent)))
        << rig.net->lastError().toStdString();
    const int judgedBefore = rig.echoesJudged;
    const int lostBefore = rig.echoesLost;
    const int echoes = 10 * 60 * rate;
    // Until the ten minutes' echoes are judged, or a DOWN.
    testfs::waitFor(
        [&] { return !rig.downAt.empty() || rig.echoesJudged - judgedBefore >= echoes; },
        12 * 60 * 1000);
    const int judged = rig.echoesJudged - judgedBefore;
    const int lost = rig.echoesLost - lostBefore;
    std::cout << "echoes " << judged << ", lost " << lost << std::endl;
    EXPECT_TRUE(rig.downAt.empty()) << "a false DOWN after " << judged << " echoes";
    // The loss did happen, near the rate asked for.
    EXPECT_GE(judged, echoes);
    EXPECT_GT(lost, judged * percent / 300);
    EXPECT_LT(lost, judged * percent * 3 / 100);
}

} // namespace

TEST(TargetsFastLong, TenMinutesOfThreePercentLossRaiseNoFalseDown) {
    randomLossRaisesNoDown(TargetSettings{}, 5, 3);
}

TEST(TargetsFastLong, TenMinutesOfFivePercentLossAtTwentyASecondAndEightLostRaiseNoFalseDown) {
    TargetSettings s;
    s.Rule = {20, 8};
    s.RuleNamed = true;
    randomLossRaisesNoDown(s, 20, 5);
}

TEST(TargetsFastLong, BurstsOfTenLostFiveMinutesApartMakeTheBurstLineAndNoDown) {
    NV_REQUIRE_PRIVILEGED();
    TargetSettings s;
    s.Rule = {20, 12}; // a count above the bursts: they are loss, not outages
    s.RuleNamed = true;
    FastTargetRig rig;
    QString error;
    ASSERT_TRUE(rig.start(&error, s, true)) << error.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return rig.upAt.size() == 1; }, 10000));
    const QString burstLine =
        QStringLiteral("loss on %1 comes in bursts: the fast rule's bound does not hold here")
            .arg(rig.host);
    constexpr int kFiveMinutes = 5 * 60 * 20; // echoes
    for (int burst = 0; burst < 2; ++burst) {
        if (burst > 0) {
            const int mark = rig.echoesJudged;
            ASSERT_TRUE(testfs::waitFor([&] { return rig.echoesJudged >= mark + kFiveMinutes; },
                                        7 * 60 * 1000));
        }
        EXPECT_FALSE(rig.lines.contains(burstLine)) << "after " << burst << " bursts";
        const int lostBefore = rig.echoesLost;
        ASSERT_TRUE(rig.net->responderDrops(10)) << rig.net->lastError().toStdString();
        ASSERT_TRUE(testfs::waitFor([&] { return rig.echoesLost >= lostBefore + 10; }, 10000));
        // The reply after the burst ends its run.
        const int judged = rig.echoesJudged;
        ASSERT_TRUE(testfs::waitFor([&] { return rig.echoesJudged > judged; }, 10000));
    }
    ASSERT_TRUE(testfs::waitFor([&] { return rig.lines.contains(burstLine); }, 10000))
        << rig.lines.join('\n').toStdString();
    EXPECT_EQ(rig.lines.count(burstLine), 1);
    EXPECT_TRUE(rig.downAt.empty()) << rig.lines.join('\n').toStdString();
    EXPECT_GE(rig.echoesLost, 20);
    rig.targets.stop();
}
