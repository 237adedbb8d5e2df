// The exposition text: what each announcement changes, and the format's details.
#include "metrics/LinkMetrics.h"
#include "metrics/ExpositionWriter.h"
#include "metrics/ListenAddress.h"
#include "metrics/MetricsSettings.h"
#include "platform/Clock.h"
#include "platform/FailureKinds.h"
#include "settings/ConfFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

// Time stands still until a test changes Now, so the down seconds below come out exact and no test
// has to sleep.
class SteppedClock : public Clock {
public:
    QDateTime Now = QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9));
    QDateTime now() const override { return Now; }
};

// The sample lines of one metric name (with labels), without the HELP and TYPE lines.
QStringList samples(const QByteArray& text, const QString& name) {
    QStringList out;
    // The character after the name must be a space or a brace, so a longer name with the same
    // beginning is not picked up: asking for a histogram's base name does not return its bucket
    // lines.
    for (const QString& line : QString::fromUtf8(text).split('\n'))
        if (line.startsWith(name + ' ') || line.startsWith(name + '{'))
            out.append(line);
    return out;
}

class LinkMetricsTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setCurrent(&time); }
    // The clock in use is a member of the fixture, so the pointer to it is cleared before the
    // fixture is destroyed.
    void TearDown() override { Clock::setCurrent(nullptr); }
    QStringList of(const char* name) const { return samples(m.exposition(), name); }

    SteppedClock time;
    LinkMetrics m{"netvigild", "1.0"};
};

TEST_F(LinkMetricsTest, LinkStateFollowsTheSessionAndItsTransitions) {
    EXPECT_TRUE(of("netvigil_link_up").isEmpty()); // no session yet
    // The TYPE line is written even while the metric has no sample, which is why samples() must
    // look past it.
    EXPECT_TRUE(QString::fromUtf8(m.exposition()).contains("# TYPE netvigil_link_up gauge\n"));
    m.sessionStarted("10.0.0.2");
    EXPECT_EQ(of("netvigil_link_up"), QStringList{"netvigil_link_up{target=\"10.0.0.2\"} 1"});
    m.linkCameUp(); // the session's first report: up as assumed, no change
    m.linkWentDown();
    EXPECT_EQ(of("netvigil_link_up"), QStringList{"netvigil_link_up{target=\"10.0.0.2\"} 0"});
    // The outage is still running when the total is read: the 2.5 s so far are already counted,
    // without waiting for the link to come up.
    time.Now = time.Now.addMSecs(2500);
    EXPECT_EQ(of("netvigil_link_down_seconds_total"),
              QStringList{"netvigil_link_down_seconds_total{target=\"10.0.0.2\"} 2.5"});
    m.linkCameUp();
    time.Now = time.Now.addSecs(10); // up time does not count
    EXPECT_EQ(of("netvigil_link_up"), QStringList{"netvigil_link_up{target=\"10.0.0.2\"} 1"});
    // This second outage adds 1 s to the 2.5 s of the first, giving 3.5. The 10 s of up time
    // before it and the 100 s after the stop add nothing.
    m.linkWentDown();
    time.Now = time.Now.addSecs(1);
    m.sessionStopped(); // a stop ends the down time too
    time.Now = time.Now.addSecs(100);
    EXPECT_EQ(of("netvigil_link_down_seconds_total"),
              QStringList{"netvigil_link_down_seconds_total{target=\"10.0.0.2\"} 3.5"});
    // A stopped session has no link state to show, but its totals stay in the text.
    EXPECT_TRUE(of("netvigil_link_up").isEmpty());
    // Two calls of linkWentDown give 2. Of the two calls of linkCameUp just the one after an
    // outage counts, and the stop during the second outage is not a transition to up.
    EXPECT_EQ(
        of("netvigil_link_transitions_total"),
        QStringList({"netvigil_link_transitions_total{target=\"10.0.0.2\",direction=\"down\"} 2",
                     "netvigil_link_transitions_total{target=\"10.0.0.2\",direction=\"up\"} 1"}));
}

TEST_F(LinkMetricsTest, EchoesCountByResultAndAnsweredOnesFillTheHistogram) {
    // The quarter second in this time checks that the timestamp metric keeps its fraction.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1772892309250, Qt::UTC);
    EXPECT_TRUE(of("netvigil_echoes_total").isEmpty()); // no target yet
    m.sessionStarted("10.0.0.2");
    m.echoJudged(true, 0, at);
    m.echoJudged(true, 3000, at); // microseconds
    m.echoJudged(true, 1200000, at);
    m.echoJudged(true, 180, at); // under a millisecond: above 0, in its own bucket
    // A failed echo has no round trip: it goes into the failure count and moves the last echo's
    // time, but leaves the histogram at four entries.
    m.echoJudged(false, 0, at.addSecs(1));
    EXPECT_EQ(of("netvigil_echoes_total"),
              QStringList({"netvigil_echoes_total{target=\"10.0.0.2\",result=\"success\"} 4",
                           "netvigil_echoes_total{target=\"10.0.0.2\",result=\"failure\"} 1"}));
    // Buckets are cumulative: each holds the echoes at or below its bound, so the counts never
    // fall from one line to the next. The extra line beyond kBuckets is the +Inf bucket, which
    // must equal the histogram's count.
    const QStringList buckets = of("netvigil_echo_round_trip_seconds_bucket");
    ASSERT_EQ(buckets.size(), int(LinkMetrics::kBuckets.size()) + 1);
    EXPECT_EQ(buckets.first().toStdString(),
              "netvigil_echo_round_trip_seconds_bucket{target=\"10.0.0.2\",le=\"0.0001\"} 1");
    // The echo of 0 and the one of 180 microseconds (0.00018 s) are within this bound; the first
    // bucket, up to 0.0001 s, held just the former.
    EXPECT_TRUE(buckets.contains(
        "netvigil_echo_round_trip_seconds_bucket{target=\"10.0.0.2\",le=\"0.00025\"} 2"));
    EXPECT_TRUE(buckets.contains(
        "netvigil_echo_round_trip_seconds_bucket{target=\"10.0.0.2\",le=\"0.005\"} 3"));
    // The count stays at 3 from the 3 ms echo up to here, because the remaining echo took 1.2 s;
    // it enters at the 2.5 bound.
    EXPECT_TRUE(buckets.contains(
        "netvigil_echo_round_trip_seconds_bucket{target=\"10.0.0.2\",le=\"1\"} 3"));
    EXPECT_TRUE(buckets.contains(
        "netvigil_echo_round_trip_seconds_bucket{target=\"10.0.0.2\",le=\"2.5\"} 4"));
    EXPECT_EQ(buckets.last(),
              "netvigil_echo_round_trip_seconds_bucket{target=\"10.0.0.2\",le=\"+Inf\"} 4");
    // Microseconds are summed and written as seconds: 0 + 0.003 + 1.2 + 0.00018 = 1.20318.
    EXPECT_EQ(of("netvigil_echo_round_trip_seconds_sum").join('|').toStdString(),
              "netvigil_echo_round_trip_seconds_sum{target=\"10.0.0.2\"} 1.20318");
    EXPECT_EQ(of("netvigil_echo_round_trip_seconds_count"),
              QStringList{"netvigil_echo_round_trip_seconds_count{target=\"10.0.0.2\"} 4"});
    // The latest echo was the failed one, a second after the others: 1772892309.25 + 1 =
    // 1772892310.25.
    EXPECT_EQ(
        of("netvigil_last_echo_timestamp_seconds"),
        QStringList{"netvigil_last_echo_timestamp_seconds{target=\"10.0.0.2\"} 1772892310.25"});
}

TEST_F(LinkMetricsTest, AlertMessagesAndBuildInformation) {
    // A call that names no channel counts for mail, so the first four calls give mail 1 sent and 3
    // failed.
    m.alertMessage(true);
    m.alertMessage(false, "refused");
    m.alertMessage(false, "timeout");
    m.alertMessage(false, "refused");
    m.alertMessage(true, {}, "ntfy");
    m.alertMessage(false, "http", "telegram");
    // A channel appears with its first message and then shows both results, the unused one as 0.
    // Mail's three failures are split by reason in the next metric, which adds up over the
    // channels.
    EXPECT_EQ(
        of("netvigil_alert_messages_total"),
        QStringList({"netvigil_alert_messages_total{channel=\"mail\",result=\"sent\"} 1",
                     "netvigil_alert_messages_total{channel=\"mail\",result=\"failed\"} 3",
                     "netvigil_alert_messages_total{channel=\"ntfy\",result=\"sent\"} 1",
                     "netvigil_alert_messages_total{channel=\"ntfy\",result=\"failed\"} 0",
                     "netvigil_alert_messages_total{channel=\"telegram\",result=\"sent\"} 0",
                     "netvigil_alert_messages_total{channel=\"telegram\",result=\"failed\"} 1"}));
    // Why they failed, by kind.
    EXPECT_EQ(of("netvigil_alert_failures_total"),
              QStringList({"netvigil_alert_failures_total{reason=\"http\"} 1",
                           "netvigil_alert_failures_total{reason=\"refused\"} 2",
                           "netvigil_alert_failures_total{reason=\"timeout\"} 1"}));
    EXPECT_EQ(of("netvigil_build_info"),
              QStringList{"netvigil_build_info{program=\"netvigild\",version=\"1.0\"} 1"});
}

// The failure label is the closed list: each kind on it is counted by its own name, anything
// else (a word off the list, a kind's wrong case, none at all) as "unknown".
TEST_F(LinkMetricsTest, FailureKindsAreTheClosedList) {
    for (const std::string_view k : FailureKinds::kAll)
        m.alertMessage(false, QString::fromLatin1(k.data(), qsizetype(k.size())), "ntfy");
    // These three go to another channel than the loop above, and the reasons are still added
    // together.
    for (const char* off : {"bogus", "TLS", ""})
        m.alertMessage(false, QString::fromLatin1(off));
    QStringList expected;
    // The expected 4 for unknown is one from its own place in kAll plus the three words off the
    // list; the other kinds were each sent once.
    for (const std::string_view k : FailureKinds::kAll)
        expected << QString::fromLatin1("netvigil_alert_failures_total{reason=\"%1\"} %2")
                        .arg(QLatin1String(k.data(), qsizetype(k.size())))
                        .arg(k == FailureKinds::kUnknown ? 4 : 1);
    // Both lists are sorted, so the order of the lines is left open and just their content is
    // compared.
    QStringList shown = of("netvigil_alert_failures_total");
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);
}

// README explains each kind on its own line, and no other.
TEST(FailureKindsReadme, ExplainsEveryKindAndNoOther) {
    QFile readme(QStringLiteral(NV_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // Reading starts at the place where the README names the metric with its label, so lists
    // earlier in the text are not taken for this one.
    const qsizetype at = text.indexOf(QLatin1String("netvigil_alert_failures_total{reason}"));
    ASSERT_GE(at, 0);
    QStringList listed;
    // An item needs a kind in backquotes, a colon and some text after it: a kind listed without an
    // explanation does not match and so is missed below.
    const QRegularExpression item(QStringLiteral("^- `([a-z_]+)`: \\S"));
    for (const QString& line : text.mid(at).split('\n').mid(1)) {
        // Blank lines between the metric's name and the first item are skipped; the first blank
        // line after an item ends the list.
        if (line.isEmpty() && !listed.isEmpty())
            break; // the list's end
        if (const auto match = item.match(line); match.hasMatch())
            listed << match.captured(1);
    }
    QStringList all;
    for (const std::string_view k : FailureKinds::kAll)
        all << QString::fromLatin1(k.data(), qsizetype(k.size()));
    // The order counts here too: the README must list the kinds in the order of kAll.
    EXPECT_EQ(listed, all);
}

TEST_F(LinkMetricsTest, EachTargetHasItsOwnSeriesTheMainHostFirst) {
    m.setExtraTargets({"2001:db8::1", "gw.example.net", "10.0.0.2"}); // the main host once
    m.sessionStarted("10.0.0.2");
    const QDateTime at = time.Now.toUTC();
    m.echoJudged(true, 2000, at);
    m.targetEchoJudged("2001:db8::1", true, 30000, at);
    m.targetEchoJudged("gw.example.net", false, 0, at);
    // Call the start T. The failing host has its first failed echo at T and its second at T+2,
    // when it is also declared down. The figures are read at T+5, so its down time is 5 s and not
    // 3 s.
    time.Now = time.Now.addSecs(2);
    m.targetEchoJudged("gw.example.net", false, 0, at.addSecs(2));
    m.targetWentDown("gw.example.net");           // down since its first failed echo
    // Although the main host is also in the extra list, these two calls leave its series alone:
    // below it still shows up, with no failure and no down time.
    m.targetEchoJudged("10.0.0.2", false, 0, at); // the main host's series is its monitor's
    m.targetWentDown("10.0.0.2");
    m.targetEchoJudged("192.0.2.9", true, 1, at); // not configured: no series
    time.Now = time.Now.addSecs(3);

    // In each case the main host comes first and the others follow in the order they were set. A
    // target without echoes of some result still shows a 0 for it.
    const struct {
        const char* name;
        QStringList lines;
    } cases[] = {
        {"netvigil_link_up",
         {"netvigil_link_up{target=\"10.0.0.2\"} 1", "netvigil_link_up{target=\"2001:db8::1\"} 1",
          "netvigil_link_up{target=\"gw.example.net\"} 0"}},
        {"netvigil_echoes_total",
         {"netvigil_echoes_total{target=\"10.0.0.2\",result=\"success\"} 1",
          "netvigil_echoes_total{target=\"10.0.0.2\",result=\"failure\"} 0",
          "netvigil_echoes_total{target=\"2001:db8::1\",result=\"success\"} 1",
          "netvigil_echoes_total{target=\"2001:db8::1\",result=\"failure\"} 0",
          "netvigil_echoes_total{target=\"gw.example.net\",result=\"success\"} 0",
          "netvigil_echoes_total{target=\"gw.example.net\",result=\"failure\"} 2"}},
        {"netvigil_echo_round_trip_seconds_sum",
         {"netvigil_echo_round_trip_seconds_sum{target=\"10.0.0.2\"} 0.002",
          "netvigil_echo_round_trip_seconds_sum{target=\"2001:db8::1\"} 0.03",
          "netvigil_echo_round_trip_seconds_sum{target=\"gw.example.net\"} 0"}},
        {"netvigil_link_down_seconds_total",
         {"netvigil_link_down_seconds_total{target=\"10.0.0.2\"} 0",
          "netvigil_link_down_seconds_total{target=\"2001:db8::1\"} 0",
          "netvigil_link_down_seconds_total{target=\"gw.example.net\"} 5"}},
        {"netvigil_uplink_up", {}}, // no witness set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(of(c.name), c.lines);
    }
    // Three targets, each with one line per bound and one for +Inf; the host that was not
    // configured adds none.
    EXPECT_EQ(of("netvigil_echo_round_trip_seconds_bucket").size(),
              3 * (int(LinkMetrics::kBuckets.size()) + 1));

    // The uplink while a witness is set; a target's reply ends its outage at that reply.
    m.setUplink(false);
    EXPECT_EQ(of("netvigil_uplink_up"), QStringList{"netvigil_uplink_up 0"});
    m.setUplink(true);
    EXPECT_EQ(of("netvigil_uplink_up"), QStringList{"netvigil_uplink_up 1"});
    // The reply arrives at T+5, but the host is declared up 60 s later. The total stays at 5
    // because the outage ended with the reply, not with the announcement.
    m.targetEchoJudged("gw.example.net", true, 1000, time.Now.toUTC());
    time.Now = time.Now.addSecs(60);
    m.targetCameUp("gw.example.net");
    EXPECT_EQ(of("netvigil_link_down_seconds_total").last(),
              "netvigil_link_down_seconds_total{target=\"gw.example.net\"} 5");

    // A target taken out of the list takes its series along; a stop hides the states.
    m.setExtraTargets({"gw.example.net"});
    // Setting the list again does not reset a host that stays in it: its state is carried over,
    // while the host left out is gone.
    EXPECT_EQ(of("netvigil_link_up"),
              QStringList({"netvigil_link_up{target=\"10.0.0.2\"} 1",
                           "netvigil_link_up{target=\"gw.example.net\"} 1"}));
    m.sessionStopped();
    EXPECT_TRUE(of("netvigil_link_up").isEmpty());
    // The uplink was last set to true and has not been withdrawn, yet it is hidden as well while
    // no session runs.
    EXPECT_TRUE(of("netvigil_uplink_up").isEmpty());
    // An empty value means that no witness is set, so the new session starts without an uplink.
    m.setUplink(std::nullopt);
    m.sessionStarted("10.0.0.3"); // another main host: the old one's series go
    EXPECT_EQ(of("netvigil_link_up"),
              QStringList({"netvigil_link_up{target=\"10.0.0.3\"} 1",
                           "netvigil_link_up{target=\"gw.example.net\"} 1"}));
}

// Whose alerts a window or a silence holds: for every watched host, only while any is set.
TEST_F(LinkMetricsTest, SilencedIsShownForEveryHostOnlyWhileHoldsAreSet) {
    m.setExtraTargets({"gw.example.net", "10.0.0.7"});
    m.sessionStarted("10.0.0.2");
    EXPECT_TRUE(of("netvigil_silenced").isEmpty());
    // The first argument says whether holds are set, the second whose alerts they hold. The host
    // is matched without regard to case, and its label keeps the spelling from the target list.
    m.setSilenced(true, {"GW.example.net"});
    EXPECT_EQ(of("netvigil_silenced"),
              (QStringList{"netvigil_silenced{target=\"10.0.0.2\"} 0",
                           "netvigil_silenced{target=\"gw.example.net\"} 1",
                           "netvigil_silenced{target=\"10.0.0.7\"} 0"}));
    // A star stands for every watched host, the main one included, so the three lines all end in
    // 1.
    m.setSilenced(true, {"*"});
    EXPECT_EQ(of("netvigil_silenced").filter(" 1").size(), 3);
    // With no hold set the metric disappears altogether instead of showing zeros.
    m.setSilenced(false, {});
    EXPECT_TRUE(of("netvigil_silenced").isEmpty());
}

TEST_F(LinkMetricsTest, TargetLabelValuesAreBoundedAndEscaped) {
    // The label is what must stand in the text: quotes, backslashes and line breaks are escaped,
    // since a raw line break would split the sample, and a name of 300 characters is cut to
    // kMaxTargetChars.
    const struct {
        QString host;
        QByteArray label;
    } cases[] = {
        {"gw.example.net", "gw.example.net"},
        {"fe80::1", "fe80::1"},
        {"a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
        {QString(300, 'x'), QByteArray(LinkMetrics::kMaxTargetChars, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.left(20).toStdString());
        LinkMetrics metrics{"netvigild", "1.0"};
        metrics.setExtraTargets({c.host});
        metrics.sessionStarted("10.0.0.2");
        // The host is announced with its full name, not the cut or escaped label, and must still
        // find its series. The expected 0 proves it, as a host not reported down shows 1.
        metrics.targetWentDown(c.host);
        EXPECT_TRUE(
            metrics.exposition().contains("netvigil_link_up{target=\"" + c.label + "\"} 0\n"))
            << metrics.exposition().toStdString();
    }
}

TEST(ExpositionWriter, LabelValuesAreEscapedAndNumbersWrittenPlainly) {
    EXPECT_EQ(ExpositionWriter::escapeLabel("a\"b\\c\nd"), QByteArray("a\\\"b\\\\c\\nd"));
    EXPECT_EQ(ExpositionWriter::number(42), QByteArray("42"));
    EXPECT_EQ(ExpositionWriter::number(0.001), QByteArray("0.001"));
    // The division gives floating-point infinity, which the format writes with its sign.
    EXPECT_EQ(ExpositionWriter::number(1.0 / 0.0), QByteArray("+Inf"));
}

TEST(ListenAddress, AcceptsLiteralAddressesWithAPortOnly) {
    // Spaces around the text are dropped, a port must be plain digits from 1 to 65535, and an IPv6
    // address needs brackets, since without them its last colon could not be told from the one
    // before the port. Host names are refused rather than looked up.
    const struct {
        const char* text;
        const char* parsed; // nullptr: refused
    } cases[] = {
        {"127.0.0.1:9860", "127.0.0.1:9860"},
        {" 0.0.0.0:1 ", "0.0.0.0:1"},
        {"[::1]:9860", "[::1]:9860"},
        {"::1:9860", nullptr},
        {"localhost:9860", nullptr},
        {"127.0.0.1", nullptr},
        {"127.0.0.1:", nullptr},
        {"127.0.0.1:0", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"127.0.0.1:+80", nullptr},
        {":9860", "[::]:9860"}, // every address, as exporters write it
        {"[::]:9860", "[::]:9860"},
        {"[::ffff:127.0.0.1]:9860", nullptr},
        {":", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto a = ListenAddress::parse(QString::fromLatin1(c.text));
        if (c.parsed) {
            ASSERT_TRUE(a);
            EXPECT_EQ(a->toString(), QString::fromLatin1(c.parsed));
        } else {
            EXPECT_FALSE(a);
        }
    }
}

// An IPv4-mapped address cannot be listened on; the refusal names the address meant.
TEST(ListenAddress, AnIPv4MappedAddressIsRefusedWithTheAddressMeant) {
    QString why;
    EXPECT_FALSE(ListenAddress::parse("[::ffff:127.0.0.1]:9860", &why));
    EXPECT_EQ(why.toStdString(), "'[::ffff:127.0.0.1]:9860' is an IPv4-mapped IPv6 address, which "
                                 "cannot be listened on: write 127.0.0.1:9860 (or [::]:9860 for "
                                 "every address)");
    // The text is cleared so that the check below shows that an ordinary refusal leaves it empty;
    // the reason is filled in for the mapped address, where there is a better spelling to suggest.
    why.clear();
    EXPECT_FALSE(ListenAddress::parse("nowhere:1", &why));
    EXPECT_TRUE(why.isEmpty());
}

TEST(MetricsSettings, EmptyIsOffAndABadValueIsNamed) {
    ConfFile conf;
    QStringList problems;
    // A missing key and an empty value both turn the listener off, and neither is reported as a
    // problem.
    EXPECT_FALSE(MetricsSettings::read(conf, &problems).Listen);
    conf.setValue("metrics/listen", "");
    EXPECT_FALSE(MetricsSettings::read(conf, &problems).Listen);
    EXPECT_TRUE(problems.isEmpty());
    conf.setValue("metrics/listen", "127.0.0.1:9860");
    const auto on = MetricsSettings::read(conf, &problems).Listen;
    ASSERT_TRUE(on);
    EXPECT_EQ(on->Port, 9860);
    conf.setValue("metrics/listen", "everywhere");
    EXPECT_FALSE(MetricsSettings::read(conf, &problems).Listen);
    // The list still holds whatever earlier reads added, so a size of 1 also shows that the good
    // address before this one raised no complaint.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith("Netvigil.conf: metrics/listen=everywhere is not "))
        << problems[0].toStdString();

    // How often an address in use is tried again: 30 s unless set within 1..3600.
    conf.setValue("metrics/listen", "127.0.0.1:9860");
    problems.clear();
    EXPECT_EQ(MetricsSettings::read(conf, &problems).RetrySeconds, 30);
    conf.setValue("metrics/retry_seconds", "5");
    EXPECT_EQ(MetricsSettings::read(conf, &problems).RetrySeconds, 5);
    EXPECT_TRUE(problems.isEmpty());
    // One value just below the range, one just above it and one that is no number: each falls back
    // to 30 s and is reported once, with the value as it was written.
    for (const char* bad : {"0", "3601", "soon"}) {
        SCOPED_TRACE(bad);
        problems.clear();
        conf.setValue("metrics/retry_seconds", bad);
        EXPECT_EQ(MetricsSettings::read(conf, &problems).RetrySeconds, 30);
        ASSERT_EQ(problems.size(), 1);
        EXPECT_EQ(problems[0], QStringLiteral("Netvigil.conf: metrics/retry_seconds=%1 is not "
                                              "seconds from 1 to 3600; default used")
                                   .arg(bad));
    }
}

} // namespace
