// [smtp] mail_from, subject and helo_name, and [sms] number_prefix and gateway_domain: what
// they accept, what they refuse (a line break would forge a header or a command), and that
// unset they leave the designed behaviour and the file as they were.
#include "BuildConfig.h"
#include "alert/AlertSettings.h"
#include "alert/SmsNumberRule.h"
#include "settings/ConfFile.h"

#include <gtest/gtest.h>

namespace {

// Checks the sender and number keys at two levels: as text read from a ConfFile, and as the rules
// applied to the values once read. The first test sets one key at a time and uses Field() to find
// the member it lands in; a refused value must leave that member at its default and report one
// problem. The others cover saving, the choice of envelope sender, and how a number prefix decides
// which numbers are accepted and how they are cut.
struct KeyCase {
    const char* key;
    QString value;
    bool accepted;
};

const KeyCase kKeys[] = {
    {"smtp/mail_from", QStringLiteral("alerts@example.net"), true},
    {"smtp/mail_from", QStringLiteral("first.last+tag@mail.example.net"), true},
    {"smtp/mail_from", QStringLiteral("alerts@example.net\r\nBcc: x@evil.example"), false},
    {"smtp/mail_from", QStringLiteral("alerts@example.net> SIZE=1"), false},
    {"smtp/mail_from", QStringLiteral("Alerts <alerts@example.net>"), false},
    {"smtp/mail_from", QStringLiteral("no-at-sign"), false},
    {"smtp/mail_from", QStringLiteral("a@b@example.net"), false},
    {"smtp/mail_from", QStringLiteral("alerts@exa mple.net"), false},
    {"smtp/subject", QStringLiteral("Netvigil: link down"), true},
    {"smtp/subject", QStringLiteral("Связь"), true},
    {"smtp/subject", QStringLiteral("down\r\nBcc: x@evil.example"), false},
    {"smtp/subject", QStringLiteral("down\nX: y"), false},
    {"smtp/subject", QStringLiteral("tab\tinside"), false},
    {"smtp/subject", QString(201, QLatin1Char('s')), false},
    {"smtp/helo_name", QStringLiteral("monitor.example.net"), true},
    {"smtp/helo_name", QStringLiteral("[192.0.2.1]"), true},
    {"smtp/helo_name", QStringLiteral("[IPv6:2001:db8::1]"), true},
    {"smtp/helo_name", QStringLiteral("host\r\nMAIL FROM:<x>"), false},
    {"smtp/helo_name", QStringLiteral("host name"), false},
    {"sms/number_prefix", QStringLiteral("4917"), true},
    {"sms/number_prefix", QStringLiteral("+49"), false},
    {"sms/number_prefix", QStringLiteral("49 17"), false},
    {"sms/gateway_domain", QStringLiteral("sms.operator.example"), true},
    {"sms/gateway_domain", QStringLiteral("sms.operator.example\r\nX"), false},
    {"sms/gateway_domain", QStringLiteral("@sms.example"), false},
    {"sms/country_code", QStringLiteral("359"), true},
    {"sms/country_code", QStringLiteral("1"), true},
    {"sms/country_code", QStringLiteral("+359"), false},
    {"sms/country_code", QStringLiteral("0359"), false},
    {"sms/country_code", QStringLiteral("3591"), false},
    {"sms/international_prefix", QStringLiteral("011"), true},
    {"sms/international_prefix", QStringLiteral("0"), false},
    {"sms/international_prefix", QStringLiteral("0\r\n0"), false},
};

QString Field(const AlertSettings& s, const QString& key) {
    if (key == QLatin1String("smtp/mail_from"))
        return s.mailFrom;
    if (key == QLatin1String("smtp/subject"))
        return s.subject;
    if (key == QLatin1String("smtp/helo_name"))
        return s.heloName;
    if (key == QLatin1String("sms/number_prefix"))
        return s.sms.prefix;
    if (key == QLatin1String("sms/country_code"))
        return s.sms.countryCode;
    if (key == QLatin1String("sms/international_prefix"))
        return s.sms.internationalPrefix;
    return s.sms.gatewayDomain;
}

TEST(SenderAndNumbersTest, EachKeyTakesItsFormAndRefusesLineBreaks) {
    const AlertSettings defaults;
    for (const KeyCase& c : kKeys) {
        const QString key = QLatin1String(c.key);
        // A fresh file for each row keeps the problem count to this one key.
        ConfFile conf;
        conf.setValue(key, c.value);
        QStringList problems;
        const AlertSettings s = AlertSettings::read(conf, &problems);
        // An accepted value must come back unchanged, and a refused one must not be shortened or
        // repaired into something usable.
        EXPECT_EQ(Field(s, key), c.accepted ? c.value : Field(defaults, key))
            << c.key << "=" << c.value.toStdString();
        EXPECT_EQ(problems.size(), c.accepted ? 0 : 1) << c.key << "=" << c.value.toStdString();
        // A refused value is named on one line.
        for (const QString& p : problems)
            EXPECT_FALSE(p.contains(QLatin1Char('\n')) || p.contains(QLatin1Char('\r')));
    }
}

TEST(SenderAndNumbersTest, UnsetKeysAreTheDesignAndAreNotWritten) {
    ConfFile conf;
    const AlertSettings s = AlertSettings::read(conf, nullptr);
    EXPECT_TRUE(s.mailFrom.isEmpty());
    EXPECT_TRUE(s.subject.isEmpty());
    EXPECT_TRUE(s.heloName.isEmpty());
    EXPECT_TRUE(s.sms.Designed());
    EXPECT_TRUE(s.sms.gatewayDomain.isEmpty());
    s.write(conf);
    for (const char* key : {"smtp/mail_from", "smtp/subject", "smtp/helo_name", "sms/number_prefix",
                            "sms/gateway_domain", "sms/country_code", "sms/international_prefix"})
        EXPECT_FALSE(conf.contains(QLatin1String(key))) << key;

    // An empty prefix is a setting of its own (any country) and survives a save.
    ConfFile any;
    any.setValue(QStringLiteral("sms/number_prefix"), QString());
    AlertSettings read = AlertSettings::read(any, nullptr);
    EXPECT_TRUE(read.sms.prefix.isEmpty());
    read.mailFrom = QStringLiteral("alerts@example.net");
    ConfFile saved;
    read.write(saved);
    EXPECT_EQ(AlertSettings::read(saved, nullptr), read);
}

// What the modem dials for a listed number under the [sms] keys given: E.164 or a refusal that
// names the number and the key to set. The mail gateway keeps the number as written.
TEST(SenderAndNumbersTest, NumbersDialledInE164) {
    const struct {
        const char* prefix; // [sms] number_prefix (nullptr: unset)
        const char* country;
        const char* international;
        const char* item;
        const char* dialled; // empty: refused
        const char* refusal; // a part of the refusal
    } cases[] = {
        // The designed list holds international numbers written without +.
        {nullptr, "", "", "359881234567", "+359881234567", ""},
        {nullptr, "", "", "3598812345678", "+359881234567", ""},
        {nullptr, "359", "", "359881234567", "+359881234567", ""},
        {nullptr, "", "", "35988abc", "", "not a phone number in international form"},
        {nullptr, "", "", "35988", "", "not a phone number in international form"},
        // + is kept as it is, and must be E.164.
        {"", "", "", "+359881234567", "+359881234567", ""},
        {"", "", "", "+123456", "", "not a phone number in international form"},
        {"", "", "", "+1234567890123456", "", "not a phone number in international form"},
        {"", "", "", "++35988123456", "", "not a phone number in international form"},
        {"", "", "", "+35988 123456", "", "not a phone number in international form"},
        {"", "", "", "+３５９８８１２３４５", "", "not a phone number in international form"},
        // A leading 00 (or the configured international prefix) becomes +.
        {"0049", "", "", "00491701234567", "+491701234567", ""},
        {"", "", "", "00359881234567", "+359881234567", ""},
        {"011", "", "011", "0114915112345678", "+4915112345678", ""},
        {"", "1", "011", "2125551234", "+12125551234", ""},
        {"0049", "", "", "0049", "", "not a phone number in international form"},
        // A national number gets the country code, its trunk 0 dropped.
        {"0", "359", "", "0888123456", "+359888123456", ""},
        {"0", "", "", "0888123456", "", "0888123456 is a national number: set [sms] country_code="},
        {"4917", "49", "", "1701234567", "+491701234567", ""},
        {"", "", "", "1701234567", "", "1701234567 names no country"},
        // The list's own prefix, when not national, is already international.
        {"4917", "", "", "4917612345678", "+4917612345678", ""},
    };
    for (const auto& c : cases) {
        ConfFile conf;
        if (c.prefix)
            conf.setValue(QStringLiteral("sms/number_prefix"), QLatin1String(c.prefix));
        conf.setValue(QStringLiteral("sms/country_code"), QLatin1String(c.country));
        conf.setValue(QStringLiteral("sms/international_prefix"), QLatin1String(c.international));
        QStringList problems;
        const SmsNumberRule rule = AlertSettings::read(conf, &problems).sms;
        EXPECT_TRUE(problems.filter(QStringLiteral("sms/")).isEmpty())
            << problems.join(';').toStdString();
        const QString item = QString::fromUtf8(c.item);
        const PhoneNumber::E164 d = rule.Dialled(item);
        EXPECT_EQ(d.number, QLatin1String(c.dialled)) << c.item;
        EXPECT_TRUE(d.refusal.contains(QLatin1String(c.refusal)))
            << c.item << ": " << d.refusal.toStdString();
        EXPECT_EQ(d.number.isEmpty(), !d.refusal.isEmpty()) << c.item;
        // Where a country code is set, "Add" refuses what cannot be dialled (not the designed
        // list, whose rule stays as it is).
        if (*c.country && c.prefix && *c.prefix && item.startsWith(QLatin1String(c.prefix))) {
            EXPECT_EQ(rule.Accepts(item), !d.number.isEmpty()) << c.item;
        }
        // The mail gateway gets the number as written.
        EXPECT_TRUE(rule.GatewayAddress(rule.Number(item)).startsWith(rule.Number(item)));
    }
}

// mail_from wins whenever it is set. Otherwise the user name serves, but only if it is a full
// address: "alice" and "alice@" both give an empty sender.
TEST(SenderAndNumbersTest, EnvelopeSender) {
    const struct {
        const char* user;
        const char* mailFrom;
        const char* sender;
    } cases[] = {
        {"", "", ""},
        {"alice", "", ""},
        {"alerts@example.net", "", "alerts@example.net"},
        {"alerts@example.net", "other@example.net", "other@example.net"},
        {"", "other@example.net", "other@example.net"},
        {"alice@", "", ""},
    };
    for (const auto& c : cases) {
        AlertSettings s;
        s.user = QLatin1String(c.user);
        s.mailFrom = QLatin1String(c.mailFrom);
        EXPECT_EQ(s.EnvelopeSender(), QLatin1String(c.sender)) << c.user << " " << c.mailFrom;
    }
}

// The prefix selects one of three rules. With 35988 the text must begin so and is cut to 12
// characters, with another prefix the whole text is kept, and with an empty one the number must be
// in international form.
TEST(SenderAndNumbersTest, NumberRules) {
    const QString designedPrompt = QStringLiteral("Enter GSM number in Format: 35988xxxxxxx ");
    const struct {
        const char* prefix;
        const char* text;
        bool accepted;
        const char* number; // what an item of that text stands for
    } cases[] = {
        // The designed rule: begins with 35988; only 12 characters count.
        {"35988", "359881234567", true, "359881234567"},
        {"35988", "3598812345678", true, "359881234567"},
        {"35988", "35988", true, "35988"},
        {"35988", "+359881234567", false, "+35988123456"},
        {"35988", "491511234567", false, "491511234567"},
        // Another operator's prefix: whole numbers.
        {"4917", "4917612345678", true, "4917612345678"},
        {"4917", "4915112345678", false, "4915112345678"},
        // Any country: international form, + and 7 to 15 digits.
        {"", "+4915112345678", true, "+4915112345678"},
        {"", "+123456789012345", true, "+123456789012345"},
        {"", "+1234567890123456", false, "+1234567890123456"},
        {"", "+123456", false, "+123456"},
        {"", "4915112345678", false, "4915112345678"},
        {"", "+49 151 12345678", false, "+49 151 12345678"},
    };
    for (const auto& c : cases) {
        SmsNumberRule rule;
        rule.prefix = QLatin1String(c.prefix);
        EXPECT_EQ(rule.Accepts(QLatin1String(c.text)), c.accepted) << c.prefix << " " << c.text;
        // Number() does not judge: it also returns a value for refused texts. "+359881234567" is
        // refused under 35988, yet is cut to its first 12 characters, +35988123456.
        EXPECT_EQ(rule.Number(QLatin1String(c.text)), QLatin1String(c.number))
            << c.prefix << " " << c.text;
    }
    // One rule is changed step by step from here on, so the order of the following lines matters.
    SmsNumberRule rule;
    EXPECT_EQ(rule.Prompt(), designedPrompt);
    // With no gateway domain of its own, the rule falls back to the one built in.
    EXPECT_EQ(rule.GatewayAddress(QStringLiteral("359881234567")),
              QStringLiteral("359881234567@") + QString::fromUtf8(BuildConfig::kSmsGatewayDomain));
    rule.gatewayDomain = QStringLiteral("sms.operator.example");
    // The + stays in the address, as nothing is stripped from the number.
    EXPECT_EQ(rule.GatewayAddress(QStringLiteral("+4915112345678")),
              QStringLiteral("+4915112345678@sms.operator.example"));
    rule.prefix = QStringLiteral("4917");
    // The prefix is followed by seven x whatever its length, and the space at the end is part of
    // the prompt.
    EXPECT_EQ(rule.Prompt(), QStringLiteral("Enter GSM number in Format: 4917xxxxxxx "));
    rule.prefix.clear();
    EXPECT_EQ(rule.Prompt(),
              QStringLiteral("Enter GSM number in international Format: +xxxxxxxxxxx "));
}

} // namespace
