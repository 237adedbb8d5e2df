// What targets= and witness= accept as probe URLs, and why the rest are refused.

#include "probe/ProbeTarget.h"
#include "probe/ProbeTexts.h"

#include <gtest/gtest.h>

namespace {

using Kind = ProbeTarget::Kind;

// One accepted URL and the parts expected from it. For dns the path field holds the name to look
// up, without the leading slash.
struct Good {
    const char* url;
    Kind kind;
    const char* host;
    int port;
    const char* path;
    const char* shown;
};

class ProbeTargetGood : public ::testing::TestWithParam<Good> {};

TEST_P(ProbeTargetGood, ParsesAndShows) {
    const Good& g = GetParam();
    QString why;
    // why is printed only if the URL is refused, so a failing row tells the parser's reason.
    const auto t = ProbeTarget::parse(QString::fromUtf8(g.url), &why);
    ASSERT_TRUE(t) << why.toStdString();
    EXPECT_EQ(t->kind, g.kind);
    EXPECT_EQ(t->host.toStdString(), g.host);
    EXPECT_EQ(t->port, g.port);
    EXPECT_EQ(t->path.toStdString(), g.path);
    EXPECT_EQ(t->shownUrl().toStdString(), g.shown);
}

// Scheme and host come out in lower case, and missing ports become 80, 443 or 53 without being
// shown. IPv6 brackets are dropped from the host and put back for display. Of ?status=200-299&x=1
// only x=1 stays in the path, because status belongs to the probe and the rest to the server. The
// %20 stays encoded, and a DNS name keeps its final dot.
INSTANTIATE_TEST_SUITE_P(
    Urls, ProbeTargetGood,
    ::testing::Values(
        Good{"tcp://127.0.0.1:8443", Kind::Tcp, "127.0.0.1", 8443, "", "tcp://127.0.0.1:8443"},
        Good{"TCP://Example.NET:22/", Kind::Tcp, "example.net", 22, "", "tcp://example.net:22"},
        Good{"tcp://[::1]:80", Kind::Tcp, "::1", 80, "", "tcp://[::1]:80"},
        Good{"http://example.net", Kind::Http, "example.net", 80, "/", "http://example.net/"},
        Good{"https://example.net/health?status=200-299&x=1", Kind::Https, "example.net", 443,
             "/health?x=1", "https://example.net/health?x=1"},
        Good{"https://127.0.0.1:8443/a%20b", Kind::Https, "127.0.0.1", 8443, "/a%20b",
             "https://127.0.0.1:8443/a%20b"},
        Good{"dns://127.0.0.1:5353/x.test?type=AAAA", Kind::Dns, "127.0.0.1", 5353, "x.test",
             "dns://127.0.0.1:5353/x.test"},
        Good{"dns://9.9.9.9/example.net.", Kind::Dns, "9.9.9.9", 53, "example.net.",
             "dns://9.9.9.9/example.net."}));

// Options end up in fields of their own, and each one left out has a default that is checked
// beside it.
TEST(ProbeTargetOptions, TakenOutOfTheQuery) {
    QString why;
    auto t = ProbeTarget::parse(QStringLiteral("tcp://h.test:1?refused=down"), &why);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->refusedIsDown);
    t = ProbeTarget::parse(QStringLiteral("tcp://h.test:1"), &why);
    EXPECT_FALSE(t->refusedIsDown);
    // A single status is a range of one: both ends become 204.
    t = ProbeTarget::parse(QStringLiteral("http://h.test/?status=204"), &why);
    EXPECT_EQ(t->statusLow, 204);
    EXPECT_EQ(t->statusHigh, 204);
    // By default redirects count as good answers and statuses from 400 up do not.
    t = ProbeTarget::parse(QStringLiteral("http://h.test/"), &why);
    EXPECT_EQ(t->statusLow, 100);
    EXPECT_EQ(t->statusHigh, 399);
    // Unlike the path, the file name is decoded, as it is meant for the file system: %20 becomes a
    // space.
    t = ProbeTarget::parse(QStringLiteral("https://h.test/?ca_file=/etc/ca%20x.pem"), &why);
    EXPECT_EQ(t->caFile.toStdString(), "/etc/ca x.pem");
    // The type may be written in either case and is given back in capitals.
    t = ProbeTarget::parse(QStringLiteral("dns://h.test/a.test?type=mx"), &why);
    EXPECT_EQ(t->typeName().toStdString(), "MX");
    t = ProbeTarget::parse(QStringLiteral("dns://h.test/a.test"), &why);
    EXPECT_EQ(t->typeName().toStdString(), "A");
}

struct Bad {
    const char* url;
    QString why;
};

class ProbeTargetBad : public ::testing::TestWithParam<Bad> {};

// The exact reason is compared, not just the refusal, so a URL turned down by the wrong rule fails
// here.
TEST_P(ProbeTargetBad, RefusedWithItsReason) {
    QString why;
    EXPECT_FALSE(ProbeTarget::parse(QString::fromUtf8(GetParam().url), &why));
    EXPECT_EQ(why.toStdString(), GetParam().why.toStdString());
}

namespace T = ProbeTexts;

// Each URL breaks one rule. Port 0 is a well-formed URL with an unusable port, while 99999 does
// not even parse as one, hence two reasons. Options are tied to their scheme: status is unknown to
// tcp, and ca_file to plain http. Status 99 is too low, 300-200 runs backwards, and a..b has an
// empty label.
INSTANTIATE_TEST_SUITE_P(
    Urls, ProbeTargetBad,
    ::testing::Values(
        Bad{"ftp://h.test/", T::UnknownScheme}, Bad{"tcp://h.test", T::PortNeeded},
        Bad{"tcp://h.test:0", T::BadPort}, Bad{"tcp://h.test:99999", T::NotAUrl},
        Bad{"tcp://h.test:1/x", T::NoPathHere}, Bad{"tcp://h.test:1?refused=maybe", T::BadRefused},
        Bad{"tcp://h.test:1?status=200", T::UnknownOption.arg("status", "tcp")},
        Bad{"http://h.test/?status=99", T::BadStatus},
        Bad{"http://h.test/?status=300-200", T::BadStatus},
        Bad{"http://h.test/?ca_file=/x", T::UnknownOption.arg("ca_file", "http")},
        Bad{"http://h.test/?status=2xx", T::BadStatus},
        Bad{"http://user:pw@h.test/", T::NoUserInfo}, Bad{"http://h.test/#top", T::NoFragment},
        Bad{"http://-bad-.test/", T::NotAUrl}, Bad{"http://1.2.3.4.5/", T::BadHost},
        Bad{"dns://127.0.0.1/", T::NameNeeded}, Bad{"dns://127.0.0.1/a..b", T::BadName},
        Bad{"dns://127.0.0.1/a.test?type=ANY", T::BadType}));

// The URL is 14 + 3000 = 3014 characters long and otherwise valid, so its length alone can be the
// reason.
TEST(ProbeTargetBadLength, LongUrlRefused) {
    QString why;
    const QString url = QStringLiteral("http://h.test/") + QString(3000, QLatin1Char('a'));
    EXPECT_FALSE(ProbeTarget::parse(url, &why));
    EXPECT_EQ(why, T::TooLong.arg(ProbeTarget::kMaxUrlLength));
}

} // namespace
