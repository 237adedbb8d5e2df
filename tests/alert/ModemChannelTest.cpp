// The modem as an alert channel, through the policy, against the modem on a pseudo-terminal:
// it goes at once while the uplink is down, each number's result comes back as the channel's.
#include "alert/AlertMessage.h"
#include "alert/AlertPolicy.h"
#include "alert/ModemChannels.h"
#include "fixtures/FakeModem.h"
#include "platform/Clock.h"
#include "settings/ConfFile.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

// One SMS-SUBMIT PDU read back as TS 23.040 lays it out: the concatenation header's fields and
// the UCS-2 text.
struct DecodedPart {
    // A message in one part has no concatenation header, so it counts as part 1 of 1.
    int total = 1;
    int sequence = 1;
    QString text;
    bool ok = false;
};

// Returns with ok false at the first thing that does not fit, so a caller must check ok before it
// uses the other fields. Only the form these tests expect is accepted: no service centre address,
// UCS-2 text and, if there is a header, the plain concatenation one.
DecodedPart Decode(const QString& hex) {
    const QByteArray b = QByteArray::fromHex(hex.toLatin1());
    DecodedPart part;
    // The size check covers the fixed bytes read below. A first byte of 0 means that no service
    // centre address is given and the modem uses its own.
    if (b.size() < 5 || b[0] != 0)
        return part;
    // Bit 6 of the first octet says that the user data begins with a header.
    const bool header = (quint8(b[1]) & 0x40) != 0;
    // Finds the byte after the number. b[3] counts digits, packed two to a byte and rounded up: 12
    // digits take 6 bytes, so i = 5 + 6 = 11. From there come the protocol byte, the coding (0x08
    // for UCS-2) at i + 1, the length at i + 2 and the data at i + 3.
    qsizetype i = 4 + 1 + (quint8(b[3]) + 1) / 2; // type, then the digits' semi-octets
    if (i + 3 > b.size() || quint8(b[i + 1]) != 0x08)
        return part;
    const int length = quint8(b[i + 2]);
    QByteArray data = b.mid(i + 3);
    // With UCS-2 the length counts bytes, header included, so a truncated PDU or one with bytes
    // left over is refused.
    if (data.size() != length)
        return part;
    // The header reads 05 00 03, then a reference number, the total and the sequence. The
    // reference is not looked at.
    if (header) {
        const int headerLength = quint8(data[0]);
        if (headerLength != 5 || data[1] != 0 || data[2] != 3)
            return part;
        part.total = quint8(data[4]);
        part.sequence = quint8(data[5]);
        // Drops the length byte and the five header bytes, which leaves only text.
        data = data.mid(1 + headerLength);
    }
    if (data.size() % 2 != 0)
        return part;
    // Each character is two bytes, high byte first: 04 1F gives U+041F. Surrogates are kept as
    // separate units, so a pair split between parts would show.
    for (qsizetype k = 0; k < data.size(); k += 2)
        part.text.append(QChar(char16_t((quint8(data[k]) << 8) | quint8(data[k + 1]))));
    part.ok = true;
    return part;
}

const QStringList kItems = {QStringLiteral("359881234567"), QStringLiteral("359887654321")};

// Runs the policy with the modem channel on a fixed clock and collects the outcome of each number.
class ModemChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(&Time);
        // Without retries each number gives one outcome, which lets the tests wait for an exact
        // count.
        Policy.setRetryDelaysMs({});
        QObject::connect(&Policy, &AlertPolicy::outcome,
                         [this](const AlertOutcome& o) { Outcomes.append(o); });
    }
    void TearDown() override { Clock::setCurrent(nullptr); }

    // Starts a fake modem with the given arguments and installs the channel on it. The modem has
    // to be started first, because its device path goes into the configuration. Returns null when
    // no channel was made, which the callers check.
    ModemChannel* install(const QStringList& args) {
        fake = std::make_unique<FakeModem>(args);
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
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
    // The uplink is reported down before the alert falls due, so a channel that waited for it
    // would send nothing and the wait below would run out.
    Policy.setUplinkUp(false);
    Policy.linkWentDown(QStringLiteral("10.0.0.1"), Time.Now);
    Policy.alertDue(QStringLiteral("router gone"));
    // Waits for both outcomes and for the policy to be idle, so that the transcript is complete
    // when it is read.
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

// A text beyond the parts the modem sends loses the user's words, saying so, never the facts.
TEST_F(ModemChannelTest, ALongTextKeepsItsFactsAndSaysWhereItWasCut) {
    // 120 times five characters, less the last space, makes 599. Eight UCS-2 parts hold 67
    // characters each beside their header, 536 in all, so this cannot fit.
    const QString words = QStringLiteral("word ").repeated(120).trimmed();
    // 300 emoji are 600 UTF-16 units, each emoji a surrogate pair, so a careless cut or split
    // would land inside one.
    const QString faces = QString::fromUtf16(u"\U0001F600").repeated(300);
    // A long text is cut just before "(down since", a long tag just before ": Link DOWN", where
    // the user's short text survives whole. With both too long, the mark is looked for after the
    // text.
    const struct {
        const char* name;
        QString tag;
        QString text;
        QString head; // how the sent text starts
        QString cut;  // what stands where it was cut
    } cases[] = {
        {"long text", QStringLiteral("office"), words,
         QStringLiteral("office: Link DOWN to 10.0.0.1: word word "),
         QStringLiteral("...(cut) (down since ")},
        {"long tag", QString(600, QLatin1Char('T')), QStringLiteral("router gone"),
         QStringLiteral("TTTT"),
         QStringLiteral("T...(cut): Link DOWN to 10.0.0.1: router gone (down since ")},
        {"both long", QString(400, QLatin1Char('T')), words, QStringLiteral("TTTT"),
         QStringLiteral("...(cut) (down since ")},
        {"pairs", QStringLiteral("office"), faces,
         QStringLiteral("office: Link DOWN to 10.0.0.1: "),
         QStringLiteral("...(cut) (down since ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A modem and a policy for each case, so the bodies counted below belong to this case
        // alone.
        FakeModem modem;
        ASSERT_TRUE(modem.start()) << modem.error().toStdString();
        ConfFile conf;
        conf.setValue(QStringLiteral("modem/device"), modem.device());
        AlertPolicy policy;
        policy.setRetryDelaysMs({});
        const QString tag = c.tag;
        policy.setSenderTag([tag] { return tag; });
        ASSERT_NE(ModemChannels::apply(
                      policy, conf, [] { return QStringList{kItems[0]}; }, nullptr),
                  nullptr);
        QList<AlertOutcome> outcomes;
        QObject::connect(&policy, &AlertPolicy::outcome,
                         [&](const AlertOutcome& o) { outcomes.append(o); });
        policy.linkWentDown(QStringLiteral("10.0.0.1"), Time.Now);
        policy.alertDue(c.text);
        ASSERT_TRUE(testfs::waitFor([&] { return outcomes.size() == 1; }));
        EXPECT_TRUE(outcomes[0].sent) << outcomes[0].reason.toStdString();

        const QStringList bodies = modem.bodies();
        // Stops here if the count is off, since the sequence checks and the joined text depend on
        // all eight parts.
        ASSERT_EQ(bodies.size(), 8);
        QString sent;
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            // For a message in several parts the fake modem's bodies are the raw PDUs in hex, not
            // readable text.
            const DecodedPart part = Decode(bodies[i]);
            ASSERT_TRUE(part.ok) << bodies[i].toStdString();
            EXPECT_EQ(part.total, 8);
            EXPECT_EQ(part.sequence, i + 1);
            EXPECT_FALSE(part.text.back().isHighSurrogate()); // no pair split between parts
            sent += part.text;
        }
        // Half a pair cannot be written in UTF-8 and is replaced there, so the text survives the
        // round trip only if each pair is whole.
        EXPECT_EQ(QString::fromUtf8(sent.toUtf8()), sent); // no lone half of a pair
        EXPECT_TRUE(sent.startsWith(c.head)) << sent.toStdString();
        EXPECT_TRUE(sent.contains(c.cut)) << sent.toStdString();
        // The time of the outage stands at the very end and has to come through whatever was cut
        // before it.
        EXPECT_TRUE(
            sent.endsWith(QStringLiteral("(down since %1)").arg(AlertMessage::shownTime(Time.Now))))
            << sent.toStdString();
    }
}

TEST_F(ModemChannelTest, AFailureComesBackWithItsReasonAndKind) {
    // Tells the fake modem to refuse each message with CMS error 38.
    ModemChannel* channel = install({QStringLiteral("--cms"), QStringLiteral("38")});
    ASSERT_NE(channel, nullptr);
    // A test goes through the policy's test signal, not the alert's.
    QList<AlertOutcome> tests;
    QObject::connect(&Policy, &AlertPolicy::testOutcome,
                     [&](const AlertOutcome& o) { tests.append(o); });
    Policy.sendTest(channel);
    // One outcome for each of the two numbers: the first refusal does not keep the second from
    // being tried.
    ASSERT_TRUE(testfs::waitFor([&] { return tests.size() == 2; }));
    for (const AlertOutcome& o : tests) {
        EXPECT_FALSE(o.sent);
        EXPECT_EQ(
            o.reason,
            QStringLiteral("the modem refused AT+CMGS: +CMS ERROR: 38 (network out of order)"));
        // The modem did answer, and its answer was the refusal; the kind says so apart from the
        // text.
        EXPECT_EQ(o.kind, QStringLiteral("reply"));
    }
}

TEST_F(ModemChannelTest, OffWithoutADeviceAndNumbersFollowTheSmsRule) {
    ConfFile conf;
    // Without a device there is no channel at all: apply() returns null and the policy's list
    // stays empty.
    EXPECT_EQ(ModemChannels::apply(
                  Policy, conf, [] { return kItems; }, nullptr),
              nullptr);
    EXPECT_TRUE(Policy.channels().isEmpty());

    // Nothing is sent in this test, so the device need not exist.
    conf.setValue(QStringLiteral("modem/device"), QStringLiteral("/dev/ttyUSB0"));
    // With [sms] left unset, this item of 13 digits comes out with 12: the last digit is dropped.
    ModemChannel* designed = ModemChannels::apply(
        Policy, conf, [] { return QStringList{QStringLiteral("3598812345678")}; }, nullptr);
    ASSERT_NE(designed, nullptr);
    EXPECT_EQ(designed->recipients(), QStringList{QStringLiteral("359881234567")});

    // With the prefix rule set like this, the foreign number passes unchanged, its + included.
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
    // The rows walk through the number rule. With the prefix unset, a + goes in front of the
    // international digits. With prefix 0 and country 359, 0888123456 loses its 0 and becomes
    // +359888123456. With prefix 0049, the leading 00 turns into +. A tag of blanks adds nothing
    // to the text, not even the colon.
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
        // The key is written only when the row has a prefix, because an unset key and a set one
        // follow different rules.
        if (c.prefix)
            conf.setValue(QStringLiteral("sms/number_prefix"), QLatin1String(c.prefix));
        conf.setValue(QStringLiteral("sms/country_code"), QLatin1String(c.country));
        AlertPolicy policy;
        policy.setRetryDelaysMs({});
        policy.setSenderTag([&c] { return QLatin1String(c.tag); });
        QStringList problems;
        // A copy that the callback keeps, and that the outcome is compared with later.
        const QString item = QLatin1String(c.item);
        ASSERT_NE(ModemChannels::apply(
                      policy, conf, [item] { return QStringList{item}; }, &problems),
                  nullptr);
        // Numbers that can be dialled leave no problem behind when the settings are applied.
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        QList<AlertOutcome> outcomes;
        QObject::connect(&policy, &AlertPolicy::outcome,
                         [&](const AlertOutcome& o) { outcomes.append(o); });
        policy.linkWentDown(QStringLiteral("10.0.0.1"), Time.Now);
        policy.alertDue(QStringLiteral("router gone"));
        ASSERT_TRUE(testfs::waitFor([&] { return outcomes.size() == 1; }));
        EXPECT_TRUE(outcomes[0].sent) << outcomes[0].reason.toStdString();
        EXPECT_EQ(outcomes[0].recipient, item); // shown as written
        // The dialled form is seen only in the AT command; the outcome above keeps the number as
        // it was listed.
        EXPECT_TRUE(modem.transcript().contains(
            QStringLiteral("CMD AT+CMGS=\"%1\"").arg(QLatin1String(c.dialled))))
            << modem.transcript().join('\n').toStdString();
        ASSERT_EQ(modem.bodies().size(), 1);
        EXPECT_TRUE(modem.bodies()[0].startsWith(QLatin1String(c.body)))
            << modem.bodies()[0].toStdString();
    }

    // A national number without a country: named when the file is read, refused when sent.
    ConfFile conf;
    // The complaint comes from apply() alone, so no working modem is needed.
    conf.setValue(QStringLiteral("modem/device"), QStringLiteral("/dev/null"));
    conf.setValue(QStringLiteral("sms/number_prefix"), QStringLiteral("0"));
    QStringList problems;
    ModemChannels::apply(
        Policy, conf, [] { return QStringList{QStringLiteral("0888123456")}; }, &problems);
    // The whole list is compared: exactly one problem, naming the number and both ways to put it
    // right.
    EXPECT_EQ(problems, QStringList{"Netvigil.conf: the modem cannot dial a listed number: "
                                    "0888123456 is a national number: set [sms] country_code= "
                                    "(e.g. 359) or write it with +"});
}

} // namespace
