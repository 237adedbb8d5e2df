#include "monitor/TargetSettings.h"
#include "settings/ConfFile.h"
#include "support/TestFiles.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct HostCase {
    const char* host;
    bool usable;
};

const HostCase kHosts[] = {
    {"10.0.0.1", true},
    {"010.000.000.001", true},
    {"10.0.0.256", false},
    {"10.1", false},
    {"2001:db8::1", true},
    {"::1", true},
    {"fd00:21::2", true},
    {"2001:db8:::1", false},
    {"gw.example.net", true},
    {"gw.example.net.", true},
    {"localhost", true},
    {"a-b.c0", true},
    {"-a.example", false},
    {"a-.example", false},
    {"a..example", false},
    {"a b", false},
    {"a_b.example", false},
    {"", false},
    {"1.2.3.4.5", false},
    {"host.123", false},
    {"tcp://10.0.0.9:443", true},
    {"tcp://10.0.0.9", false},
    {"https://gw.example.net/health?status=200-299", true},
    {"dns://127.0.0.1:5353/x.test?type=AAAA", true},
    {"dns://127.0.0.1", false},
    {"ftp://gw.example.net/", false},
};

// Reads [monitor] from a real file, as the program does (QSettings splits unquoted commas).
TargetSettings readFile(const QByteArray& section, QStringList* problems) {
    // Removed with its file when the function returns; the settings returned must not depend on
    // it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Netvigil.conf"));
    testfs::write(path, "[monitor]\n" + section);
    ConfFile conf;
    EXPECT_TRUE(conf.load(path).isEmpty());
    return TargetSettings::read(conf, problems);
}

// The key stays out of the file until the member is set.
void expectWrittenOnlyWhenSet(const char* key, int TargetSettings::*member, int value) {
    SCOPED_TRACE(key);
    ConfFile conf;
    TargetSettings s;
    s.write(conf);
    EXPECT_FALSE(conf.contains(QString::fromLatin1(key)));
    s.*member = value;
    s.write(conf);
    EXPECT_EQ(conf.value(QString::fromLatin1(key)).toStdString(), std::to_string(value));
}

} // namespace

TEST(TargetSettings, ChecksEachHost) {
    for (const HostCase& c : kHosts) {
        const QString why = TargetSettings::checkHost(QString::fromLatin1(c.host));
        EXPECT_EQ(why.isEmpty(), c.usable) << c.host << ": " << why.toStdString();
    }
    // At most 253 characters in all.
    const QString l63(63, QLatin1Char('a'));
    // Each label of 63 and its dot take 64 characters, so this prefix is 192 long: 61 more make
    // 253, which still passes, and 62 make 254.
    const QString three = l63 + QLatin1Char('.') + l63 + QLatin1Char('.') + l63 + QLatin1Char('.');
    EXPECT_TRUE(TargetSettings::checkHost(three + QString(61, QLatin1Char('b'))).isEmpty());
    EXPECT_FALSE(TargetSettings::checkHost(three + QString(62, QLatin1Char('b'))).isEmpty());
    // Here the whole is short, but a single label may not exceed 63.
    EXPECT_FALSE(TargetSettings::checkHost(QString(64, QLatin1Char('a'))).isEmpty());
}

TEST(TargetSettings, ReadsListsKeepsGoodHostsAndNamesBadOnes) {
    QStringList problems;
    const TargetSettings s = readFile(
        "targets=10.0.0.1, 2001:db8::1, gw.example.net, bad host, 2001:DB8:0::1, GW.example.net\n"
        "witness=1.1.1.1,9.9.9.9\nfast=true\n",
        &problems);
    // Six entries leave three. 2001:DB8:0::1 is another spelling of 2001:db8::1, and
    // GW.example.net differs only in case, so both are dropped as duplicates without a message;
    // the bad host gives the only one.
    EXPECT_EQ(s.Targets, (QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("2001:db8::1"),
                                      QStringLiteral("gw.example.net")}));
    EXPECT_EQ(s.Witness, (QStringList{QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9")}));
    EXPECT_TRUE(s.Fast);
    ASSERT_EQ(problems.size(), 1) << problems.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Netvigil.conf: monitor/targets=bad host")))
        << problems[0].toStdString();
}

// A login written into a URL target is refused, and its complaint never repeats the password.
TEST(TargetSettings, ARefusedUrlIsNamedWithoutItsLogin) {
    QStringList problems;
    const TargetSettings s = readFile(
        "targets=http://ops:s3cr%40t@127.0.0.1:8080/health?x=1, tcp://u:p4ss@127.0.0.1:22\n",
        &problems);
    EXPECT_TRUE(s.Targets.isEmpty());
    ASSERT_EQ(problems.size(), 2) << problems.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(problems[0].contains("targets=http://127.0.0.1:8080/health?x=1"))
        << problems[0].toStdString();
    EXPECT_TRUE(problems[1].contains("targets=tcp://127.0.0.1:22")) << problems[1].toStdString();
    for (const QString& p : problems)
        for (const char* secret : {"s3cr", "p4ss", "ops:"})
            EXPECT_FALSE(p.contains(QLatin1String(secret))) << p.toStdString();
}

TEST(TargetSettings, UnsetIsNoneAndSlowAndABadFastKeepsTheDefault) {
    QStringList problems;
    TargetSettings s = readFile("", &problems);
    EXPECT_TRUE(s.Targets.isEmpty());
    EXPECT_TRUE(s.Witness.isEmpty());
    EXPECT_FALSE(s.Fast);
    EXPECT_TRUE(problems.isEmpty());

    // An empty list is a valid value and raises no problem. The word often is neither true nor
    // false, so Fast stays false and the message quotes key and value.
    s = readFile("targets=\nwitness=10.0.0.9\nfast=often\n", &problems);
    EXPECT_TRUE(s.Targets.isEmpty());
    EXPECT_EQ(s.Witness, QStringList{QStringLiteral("10.0.0.9")});
    EXPECT_FALSE(s.Fast);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("monitor/fast=often")));
}

TEST(TargetSettings, KeepsAtMostTheLimitAndSaysSo) {
    QByteArray targets = "targets=";
    for (int i = 1; i <= 102; ++i)
        targets += "10.0." + QByteArray::number(i / 256) + "." + QByteArray::number(i % 256) + ",";
    QByteArray witness = "witness=";
    for (int i = 1; i <= 11; ++i)
        witness += "10.1.0." + QByteArray::number(i) + ",";
    QStringList problems;
    const TargetSettings s = readFile(targets + "\n" + witness + "\n", &problems);
    EXPECT_EQ(s.Targets.size(), TargetSettings::kMaxTargets);
    EXPECT_EQ(s.Witness.size(), TargetSettings::kMaxWitnesses);
    // Two targets and one witness over.
    int over = 0;
    // Each entry over a limit gets its own message: 102 targets against 100 and 11 witnesses
    // against 10 make 3. Counting by wording keeps other messages out of the total.
    for (const QString& p : problems)
        over += p.contains(QStringLiteral("at most")) ? 1 : 0;
    EXPECT_EQ(over, 3) << problems.join(QLatin1Char('|')).toStdString();
}

TEST(TargetSettings, WritesWhatItReads) {
    TargetSettings s;
    s.Targets = {QStringLiteral("10.0.0.1"), QStringLiteral("::1")};
    s.Witness = {QStringLiteral("gw.example.net")};
    s.Fast = true;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Netvigil.conf"));
    ConfFile conf;
    s.write(conf);
    conf.save(path);
    // A second ConfFile does the loading, so the values compared below can only have come from the
    // file.
    ConfFile back;
    ASSERT_TRUE(back.load(path).isEmpty());
    QStringList problems;
    const TargetSettings r = TargetSettings::read(back, &problems);
    EXPECT_EQ(r.Targets, s.Targets);
    EXPECT_EQ(r.Witness, s.Witness);
    EXPECT_TRUE(r.Fast);
    EXPECT_TRUE(problems.isEmpty());
}

TEST(TargetSettings, ProbeUrlsReadRefusedAndKeptOnce) {
    QStringList problems;
    const TargetSettings s =
        readFile("targets=tcp://10.0.0.9:443, TCP://10.0.0.9:443, https://GW.example.net/health, "
                 "https://gw.example.net/health, tcp://10.0.0.9\n"
                 "witness=dns://9.9.9.9/example.net\nconnects_per_second=3\n",
                 &problems);
    EXPECT_EQ(s.Targets, (QStringList{QStringLiteral("tcp://10.0.0.9:443"),
                                      QStringLiteral("https://GW.example.net/health")}));
    EXPECT_EQ(s.Witness, QStringList{QStringLiteral("dns://9.9.9.9/example.net")});
    EXPECT_EQ(s.ConnectsPerSecond, 3);
    ASSERT_EQ(problems.size(), 1) << problems.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(problems[0].toStdString(),
              "Netvigil.conf: monitor/targets=tcp://10.0.0.9 is not a tcp://, http://, https:// "
              "or dns:// target (tcp:// needs a port: tcp://host:port); default used");
}

TEST(TargetSettings, ConnectRateBoundedAndWrittenOnlyWhenSet) {
    QStringList problems;
    EXPECT_EQ(readFile("", &problems).ConnectsPerSecond, 1);
    EXPECT_EQ(readFile("connects_per_second=9\n", &problems).ConnectsPerSecond, 1);
    EXPECT_EQ(problems.size(), 1);
    expectWrittenOnlyWhenSet("monitor/connects_per_second", &TargetSettings::ConnectsPerSecond, 2);
}

// TCP and HTTP targets get the connection bound and their own count; DNS and echoes the rule's.
TEST(TargetSettings, ConnectRuleForTheKindsThatConnect) {
    struct Case {
        const char* conf;
        int rate, lost; // of tcp:// and http(s)://
        bool named;
        int problems;
    };
    const Case cases[] = {
        {"", 1, 6, false, 0},
        {"connect_lost=3\n", 1, 3, true, 0},
        {"connects_per_second=5\nfast_rate=4\nfast_lost=8\n", 4, 8, true, 0},
        {"connect_lost=1\n", 1, 6, true, 1},
        {"connect_lost=101\nconnects_per_second=2\n", 2, 6, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf);
        QStringList problems;
        const TargetSettings s = readFile(c.conf, &problems);
        EXPECT_EQ(problems.size(), c.problems) << problems.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(s.ConnectRuleNamed, c.named);
        for (const char* host : {"tcp://10.0.0.9:443", "https://h.test/", "http://h.test/"}) {
            const FastRule r = s.ruleFor(QLatin1String(host));
            EXPECT_EQ(r.Rate, c.rate) << host;
            EXPECT_EQ(r.Lost, c.lost) << host;
        }
        for (const char* host : {"dns://9.9.9.9/example.net", "10.0.0.9", "gw.example.net"})
            EXPECT_EQ(s.ruleFor(QLatin1String(host)), s.Rule) << host;
    }
    expectWrittenOnlyWhenSet("monitor/connect_lost", &TargetSettings::ConnectLost, 3);
}
