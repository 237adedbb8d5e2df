// The modem as an alert channel, through the policy, against the modem on a pseudo-terminal:
// it goes at once while the uplink is down, each number's result comes back as the channel's.
#include "alert/AlertPolicy.h"
#include "alert/ModemChannels.h"
#include "fixtures/FakeModem.h"
#include "platform/Clock.h"
#include "settings/ConfFile.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

// Runs the modem as a channel of AlertPolicy, from configuration keys to the message the fake
// modem receives. install() starts a fake, writes its device into a configuration and lets
// ModemChannels::apply() add the channel to the policy. Alerts report through the outcome signal,
// collected in Outcomes, and tests through testOutcome. Both arrive from the event loop, one for
// each number, so the tests wait for the expected count.
const QStringList kItems = {QStringLiteral("359881234567"), QStringLiteral("359887654321")};

class ModemChannelTest : public ::testing::Test {
protected:
    // The clock is a process-wide setting, so TearDown() must reset it before Time is destroyed.
    void SetUp() override {
        Clock::setCurrent(&Time);
        // With no retry delays, a failed number is reported without a wait for further tries.
        Policy.setRetryDelaysMs({});
        QObject::connect(&Policy, &AlertPolicy::outcome,
                         [this](const AlertOutcome& o) { Outcomes.append(o); });
    }
    void TearDown() override { Clock::setCurrent(nullptr); }

    // Sets only the device key, so everything else about the modem keeps its default. Returns null
    // if apply() adds no channel.
    ModemChannel* install(const QStringList& args) {
        fake = std::make_unique<FakeModem>(args);
        EXPECT_TRUE(fake->start()) << fake->error().toStdString();
        ConfFile conf;
        conf.setValue(QStringLiteral("modem/device"), fake->device());
        return ModemChannels::apply(
            Policy, conf, [] { return kItems; }, nullptr);
    }

    FixedClock Time;
    AlertPolicy Policy;
    QList<AlertOutcome> Outcomes;
    std::unique_ptr<FakeModem> fake;
};

TEST_F(ModemChannelTest, GoesAtOnceWhileTheUplinkIsDown) {
    ModemChannel* channel = install({});
    ASSERT_NE(channel, nullptr);
    EXPECT_FALSE(channel->needsUplink());
    EXPECT_EQ(channel->recipients(), kItems);
    Policy.setUplinkUp(false);
    Policy.linkWentDown(QStringLiteral("10.0.0.1"), Time.Now);
    Policy.alertDue(QStringLiteral("router gone"));
    // Waits for the policy to be idle as well as for both outcomes, so that the transcript read
    // below is complete.
    ASSERT_TRUE(testfs::waitFor([&] { return Outcomes.size() == 2 && !Policy.busy(); }));
    for (const AlertOutcome& o : Outcomes) {
        EXPECT_EQ(o.channel, QStringLiteral("modem"));
        EXPECT_TRUE(o.sent) << o.reason.toStdString();
    }
    // Both numbers in one session with the modem: one set-up, two messages.
    const QStringList t = fake->transcript();
    // ATE0 belongs to the set-up, so finding it once shows that both numbers shared a session.
    EXPECT_EQ(t.filter(QStringLiteral("CMD ATE0")).size(), 1);
    ASSERT_EQ(fake->bodies().size(), 2);
    EXPECT_TRUE(fake->bodies()[0].startsWith(QStringLiteral("Link DOWN to 10.0.0.1")))
        << fake->bodies()[0].toStdString();
}

TEST_F(ModemChannelTest, AFailureComesBackWithItsReasonAndKind) {
    // No number is named for the fault, so both recipients are refused.
    ModemChannel* channel = install({QStringLiteral("--cms"), QStringLiteral("38")});
    ASSERT_NE(channel, nullptr);
    // A test goes through the policy's test signal, not the alert's.
    QList<AlertOutcome> tests;
    QObject::connect(&Policy, &AlertPolicy::testOutcome,
                     [&](const AlertOutcome& o) { tests.append(o); });
    Policy.sendTest(channel);
    ASSERT_TRUE(testfs::waitFor([&] { return tests.size() == 2; }));
    for (const AlertOutcome& o : tests) {
        EXPECT_FALSE(o.sent);
        EXPECT_EQ(
            o.reason,
            QStringLiteral("the modem refused AT+CMGS: +CMS ERROR: 38 (network out of order)"));
        EXPECT_EQ(o.kind, QStringLiteral("reply"));
    }
}

TEST_F(ModemChannelTest, OffWithoutADeviceAndNumbersFollowTheSmsRule) {
    ConfFile conf;
    // No device is configured, so nothing is added and the channel is off.
    EXPECT_EQ(ModemChannels::apply(
                  Policy, conf, [] { return kItems; }, nullptr),
              nullptr);
    EXPECT_TRUE(Policy.channels().isEmpty());

    conf.setValue(QStringLiteral("modem/device"), QStringLiteral("/dev/ttyUSB0"));
    ModemChannel* designed = ModemChannels::apply(
        Policy, conf, [] { return QStringList{QStringLiteral("3598812345678")}; }, nullptr);
    ASSERT_NE(designed, nullptr);
    // Under the default number rule, the 13 digits given are cut to 12: 3598812345678 becomes
    // 359881234567.
    EXPECT_EQ(designed->recipients(), QStringList{QStringLiteral("359881234567")});

    // An empty prefix turns that rule off, and the number below comes through whole, with its plus
    // sign.
    conf.setValue(QStringLiteral("sms/number_prefix"), QString());
    ModemChannel* any = ModemChannels::apply(
        Policy, conf, [] { return QStringList{QStringLiteral("+4915112345678")}; }, nullptr);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->recipients(), QStringList{QStringLiteral("+4915112345678")});
    EXPECT_EQ(Policy.channels().size(), 1); // the earlier one was replaced
}

} // namespace
