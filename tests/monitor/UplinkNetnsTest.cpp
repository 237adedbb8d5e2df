// The uplink's judgement on a real path: a witness that never answered (a wrong name, an
// address nothing answers) says nothing of our uplink and is named once; while the main host
// answers, the uplink is up whatever the witnesses say.
#include "fixtures/NetnsTopology.h"
#include "icmp/HostEchoes.h"
#include "monitor/TargetSet.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <gtest/gtest.h>

using nvtest::NetnsTopology;

namespace {

struct UplinkRig {
    std::unique_ptr<NetnsTopology> net;
    std::unique_ptr<HostEchoes> echoes;
    TargetSet targets;
    QStringList lines;
    QList<bool> changes;
    int lostInARow = 0; // the witnesses' echoes, as judged

    void start(const QStringList& witnesses) {
        QString error;
        net = NetnsTopology::create(&error);
        ASSERT_TRUE(net) << error.toStdString();
        QString remedy;
        echoes = HostEchoes::open(&error, &remedy);
        ASSERT_TRUE(echoes) << error.toStdString();
        TargetSettings s;
        s.Witness = witnesses;
        s.Fast = true;
        targets.setSettings(s);
        QObject::connect(&targets, &TargetSet::line, [this](const QString& l) { lines << l; });
        QObject::connect(&targets, &TargetSet::UplinkChanged, [this](bool up) { changes << up; });
        QObject::connect(&targets, &TargetSet::EchoJudged, [this](const EchoOutcome& o) {
            lostInARow = o.Success ? 0 : lostInARow + 1;
        });
        targets.start(*echoes, 2, 1000);
    }
};

TEST(UplinkNetns, AWitnessThatNeverAnsweredIsNamedOnceAndDoesNotCount) {
    NV_REQUIRE_PRIVILEGED();
    UplinkRig rig;
    rig.start({NetnsTopology::unroutedAddress()});
    const QString named = QStringLiteral("witness %1 has not answered since the start; it does "
                                         "not count")
                              .arg(NetnsTopology::unroutedAddress());
    ASSERT_TRUE(testfs::waitFor([&] { return rig.lines.contains(named); }, 10000));
    rig.targets.setMainHostUp(false); // even with the main host silent
    EXPECT_EQ(rig.lines.count(named), 1);
    EXPECT_TRUE(rig.changes.isEmpty()) << "the uplink was reported down";
    EXPECT_EQ(rig.targets.uplinkUp(), std::optional<bool>(true));
}

TEST(UplinkNetns, WhileTheMainHostAnswersTheUplinkIsUp) {
    NV_REQUIRE_PRIVILEGED();
    UplinkRig rig;
    rig.start({NetnsTopology::routerAddress()});
    ASSERT_TRUE(testfs::waitFor(
        [&] { return rig.targets.uplinkStatus()->St == TargetStatus::State::Up; }, 10000));
    rig.targets.setMainHostUp(true);
    const QString router = rig.net->routerNamespace();
    const qint64 dropped = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(
        rig.net->run(router, {"nft", "add table inet nvdrop"}) &&
        rig.net->run(router, {"nft", "add chain inet nvdrop in { type filter hook input "
                                     "priority 0; }"}) &&
        rig.net->run(router, {"nft", "add rule inet nvdrop in icmp type echo-request drop"}))
        << rig.net->lastError().toStdString();
    // The witness goes down (its state changes to down), yet the uplink stays up...
    ASSERT_TRUE(testfs::waitFor(
        [&] {
            return rig.targets.uplinkStatus()->St != TargetStatus::State::Unknown &&
                   rig.targets.statuses().isEmpty() && rig.lines.isEmpty() &&
                   rig.targets.uplinkUp() == true;
        },
        10000));
    // ... until the main host is silent too (since long before).
    rig.targets.setMainHostUp(false, QDateTime::currentDateTimeUtc().addSecs(-3600));
    ASSERT_TRUE(testfs::waitFor([&] { return rig.changes == QList<bool>{false}; }, 10000))
        << rig.lines.join('|').toStdString();
    const qint64 reported = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(rig.lines.contains(QStringLiteral("Uplink DOWN (no witness answers)")));
    // Down since the witness's first failed echo, as a host's outage: after the drop began,
    // and at least the rule's 6 echoes (5 a second) before it was judged, let alone reported.
    const std::optional<qint64> since = rig.targets.uplinkStatus()->SinceMs;
    ASSERT_TRUE(since);
    EXPECT_GE(*since, dropped);
    EXPECT_LE(*since, reported - 1000);
}

} // namespace
