// The fast rule on a real path: twenty silent cuts (every echo request dropped at the target,
// the link itself up), each reported down within 1.5 s of the cut by the program's own clock,
// and up again at the first reply.
#include "FastTargetRig.h"

#include <QTest>
#include <iostream>

TEST(TargetsFastNetns, TwentySilentCutsAreEachReportedWithinOneAndAHalfSeconds) {
    NV_REQUIRE_PRIVILEGED();
    FastTargetRig rig;
    QString error;
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return rig.upAt.size() == 1; }, 10000));
    ASSERT_TRUE(rig.addChain()) << rig.net->lastError().toStdString();

    std::vector<qint64> delays;
    for (int cut = 0; cut < 20; ++cut) {
        // A different phase against the echoes' schedule each time.
        QTest::qWait(300 + 37 * cut % 200);
        const qint64 cutAt = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(rig.nft("add rule inet nvloss in icmp type echo-request drop"))
            << rig.net->lastError().toStdString();
        ASSERT_TRUE(testfs::waitFor([&] { return rig.downAt.size() == size_t(cut + 1); }, 10000))
            << "cut " << cut;
        delays.push_back(rig.downAt.back() - cutAt);
        ASSERT_TRUE(rig.nft("flush chain inet nvloss in")) << rig.net->lastError().toStdString();
        ASSERT_TRUE(testfs::waitFor([&] { return rig.upAt.size() == size_t(cut + 2); }, 10000))
            << "cut " << cut;
    }
    QStringList shown;
    for (qint64 d : delays)
        shown << QString::number(d);
    std::cout << "down after (ms): " << shown.join(' ').toStdString() << std::endl;
    for (std::size_t i = 0; i < delays.size(); ++i)
        EXPECT_LE(delays[i], 1500) << "cut " << i;
}
