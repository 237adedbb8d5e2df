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

const QStringList kItems = {QStringLiteral("359881234567"), QStringLiteral("359887654321")};

class ModemChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(&Time);
        Policy.setRetryDelaysMs({});
        QObject::connect(&Policy, &AlertPolicy::outcome,
                         [this](const AlertOutcome& o) { Outcomes.append(o); });
    }
    void TearDown() override { Clock::setCurrent(nullptr); }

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
    ASSERT_TRUE(testfs::waitFor([&] { return Outcomes.size() == 2 && !Policy.busy(); }));
    for (const AlertOutcome& o : Outcomes) {
        EXPECT_EQ(o.channel, QStringLiteral("modem"));
        EXPECT_TRUE(o.sent) << o.reason.toStdString();
    }
    // Both numbers in one session with the modem: one set-up, two messages.
    const QStringList t = fake->transcript();
    EXPECT_EQ(t.filter(QStringLiteral("CMD ATE0")).size(), 1);
    ASSERT_EQ(fake->bodies().size(), 2);
    EXPECT_TRUE(fake->bodies()[0].startsWith(QStringLiteral("Link DOWN to 10.0.0.1")))
        << fake->bodies()[0].toStdString();
}

TEST_F(ModemChannelTest, AFailureComesBackWithItsReasonAndKind) {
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
    EXPECT_EQ(ModemChannels::apply(
                  Policy, conf, [] { return kItems; }, nullptr),
              nullptr);
    EXPECT_TRUE(Policy.channels().isEmpty());

    conf.setValue(QStringLiteral("modem/device"), QStringLiteral("/dev/ttyUSB0"));
    ModemChannel* designed = ModemChannels::apply(
        Policy, conf, [] { return QStringList{QStringLiteral("3598812345678")}; }, nullptr);
    ASSERT_NE(designed, nullptr);
    EXPECT_EQ(designed->recipients(), QStringList{QStringLiteral("359881234567")});

    conf.setValue(QStringLiteral("sms/number_prefix"), QString());
    ModemChannel* any = ModemChannels::apply(
        Policy, conf, [] { return QStringList{QStringLiteral("+4915112345678")}; }, nullptr);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->recipients(), QStringList{QStringLiteral("+4915112345678")});
    EXPECT_EQ(Policy.channels().size(), 1); // the earlier one was replaced
}

// What the modem sends and dials: the sender tag leads the text as the mail's body names it,
// and a listed number goes out in E.164 by the [sms] rule; one it cannot dial is named at reading.
TEST_F(ModemChannelTest, TheTextCarriesTheSenderTagAndNumbersGoOutInE164) {
    const struct {
        const char* tag;
        const char* prefix;  // [sms] number_prefix (nullptr: unset)
        const char* country; // [sms] country_code
        const char* item;
        const char* dialled; // in AT+CMGS
        const char* body;    // its start
    } cases[] = {
        {"office", nullptr, "", "359881234567", "+359881234567", "office: Link DOWN to 10.0.0.1: "},
        {"  ", nullptr, "", "359881234567", "+359881234567", "Link DOWN to 10.0.0.1: "},
        {"", "0", "359", "0888123456", "+359888123456", "Link DOWN to 10.0.0.1: "},
        {"", "0049", "", "00491701234567", "+491701234567", "Link DOWN to 10.0.0.1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        FakeModem modem;
        ASSERT_TRUE(modem.start()) << modem.error().toStdString();
        ConfFile conf;
        conf.setValue(QStringLiteral("modem/device"), modem.device());
        if (c.prefix)
            conf.setValue(QStringLiteral("sms/number_prefix"), QLatin1String(c.prefix));
        conf.setValue(QStringLiteral("sms/country_code"), QLatin1String(c.country));
        AlertPolicy policy;
        policy.setRetryDelaysMs({});
        policy.setSenderTag([&c] { return QLatin1String(c.tag); });
        QStringList problems;
        const QString item = QLatin1String(c.item);
        ASSERT_NE(ModemChannels::apply(
                      policy, conf, [item] { return QStringList{item}; }, &problems),
                  nullptr);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        QList<AlertOutcome> outcomes;
        QObject::connect(&policy, &AlertPolicy::outcome,
                         [&](const AlertOutcome& o) { outcomes.append(o); });
        policy.linkWentDown(QStringLiteral("10.0.0.1"), Time.Now);
        policy.alertDue(QStringLiteral("router gone"));
        ASSERT_TRUE(testfs::waitFor([&] { return outcomes.size() == 1; }));
        EXPECT_TRUE(outcomes[0].sent) << outcomes[0].reason.toStdString();
        EXPECT_EQ(outcomes[0].recipient, item); // shown as written
        EXPECT_TRUE(modem.transcript().contains(
            QStringLiteral("CMD AT+CMGS=\"%1\"").arg(QLatin1String(c.dialled))))
            << modem.transcript().join('\n').toStdString();
        ASSERT_EQ(modem.bodies().size(), 1);
        EXPECT_TRUE(modem.bodies()[0].startsWith(QLatin1String(c.body)))
            << modem.bodies()[0].toStdString();
    }

    // A national number without a country: named when the file is read, refused when sent.
    ConfFile conf;
    conf.setValue(QStringLiteral("modem/device"), QStringLiteral("/dev/null"));
    conf.setValue(QStringLiteral("sms/number_prefix"), QStringLiteral("0"));
    QStringList problems;
    ModemChannels::apply(
        Policy, conf, [] { return QStringList{QStringLiteral("0888123456")}; }, &problems);
    EXPECT_EQ(problems, QStringList{"Netvigil.conf: the modem cannot dial a listed number: "
                                    "0888123456 is a national number: set [sms] country_code= "
                                    "(e.g. 359) or write it with +"});
}

} // namespace
