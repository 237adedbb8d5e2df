// The fast rule's false alarms: ten minutes of 3 % random loss at the target (about 3000
// echoes) must raise no DOWN; by the arithmetic, 3600 x 5 x 0.97 x 0.03^6 = 1.3e-5 an hour.
// Runs ten minutes in real time (labelled long).
#include "FastTargetRig.h"

#include <QElapsedTimer>
#include <QTest>
#include <iostream>

TEST(TargetsFastLong, TenMinutesOfThreePercentLossRaiseNoFalseDown) {
    NV_REQUIRE_PRIVILEGED();
    FastTargetRig rig;
    QString error;
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return rig.upAt.size() == 1; }, 10000));
    ASSERT_TRUE(rig.addChain()) << rig.net->lastError().toStdString();
    ASSERT_TRUE(rig.nft("add rule inet nvloss in icmp type echo-request numgen random mod 100 < "
                        "3 drop"))
        << rig.net->lastError().toStdString();
    const int judgedBefore = rig.echoesJudged;
    const int lostBefore = rig.echoesLost;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 10 * 60 * 1000 && rig.downAt.empty())
        QTest::qWait(1000);
    const int judged = rig.echoesJudged - judgedBefore;
    const int lost = rig.echoesLost - lostBefore;
    std::cout << "echoes " << judged << ", lost " << lost << std::endl;
    EXPECT_TRUE(rig.downAt.empty()) << "a false DOWN after " << run.elapsed() << " ms";
    // The loss did happen, near the rate asked for (5 echoes a second).
    EXPECT_GT(judged, 2500);
    EXPECT_GT(lost, judged / 100);
    EXPECT_LT(lost, judged / 10);
}
