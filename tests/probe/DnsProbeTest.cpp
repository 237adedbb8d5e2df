// dns:// against dnsmasq on a loopback port (names it holds, names it does not) and a scripted
// responder that fails, lies about the id or the question, or answers from elsewhere.

#include "ProbeTestSupport.h"
#include "fixtures/ProbePeer.h"
#include "probe/ProbeTexts.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace probetest;
namespace T = ProbeTexts;

namespace {

// dnsmasq answering for nv.test from a hosts file on 127.0.0.1 and a free port; every other
// name under nv.test does not exist, and it asks no other server.
class LoopbackDnsmasq {
public:
    // dnsmasq is asked to end and killed after five seconds if it has not. A child that is still
    // running must not outlive the test, since it would keep its port and the hosts file in use.
    ~LoopbackDnsmasq() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            // When the polite end worked, the second wait below finds nothing running and returns
            // at once; after a kill it collects the process.
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // True is returned only with dnsmasq running and its own log saying that it started. On false,
    // error holds the trouble with the hosts file, or the log of the last of five attempts. The
    // hosts file is written once and shared by the attempts.
    bool start(const QByteArray& hosts, QString* error) {
        QFile f(dir_.filePath(QStringLiteral("hosts")));
        // A short write counts as failure too, so dnsmasq is not started on half a list of names.
        if (!dir_.isValid() || !f.open(QIODevice::WriteOnly) || f.write(hosts) != hosts.size()) {
            *error = QStringLiteral("hosts file: ") + f.errorString();
            return false;
        }
        // Closing flushes the buffered text; without it dnsmasq could read an empty file.
        f.close();
        // A port free a moment ago; another taker in between makes dnsmasq fail, and it is
        // tried again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QUdpSocket probe;
            // Binding to port 0 lets the system pick a free port. The number has to be read before
            // the close, and the close has to come before dnsmasq starts, or the probe socket
            // would itself hold the port.
            probe.bind(QHostAddress::LocalHost, 0);
            port_ = probe.localPort();
            probe.close();
            // dnsmasq logs to standard error here, while readAll takes standard output; merging
            // the two lets the wait below see the log.
            process_.setProcessChannelMode(QProcess::MergedChannels);
            // Staying in the foreground keeps dnsmasq the direct child that process_ can watch and
            // end. The options against resolv, hosts and configuration files keep the machine's
            // own settings out of the answers, and --local makes an unlisted name under nv.test an
            // immediate NXDOMAIN.
            process_.start(
                QStringLiteral("dnsmasq"),
                {QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"),
                 QStringLiteral("--no-resolv"), QStringLiteral("--no-hosts"),
                 QStringLiteral("--addn-hosts=") + f.fileName(),
                 QStringLiteral("--local=/nv.test/"), QStringLiteral("--no-negcache"),
                 QStringLiteral("--listen-address=127.0.0.1"), QStringLiteral("--bind-interfaces"),
                 QStringLiteral("--port=%1").arg(port_), QStringLiteral("--user=root"),
                 QStringLiteral("--pid-file"), QStringLiteral("--log-facility=-")});
            QByteArray log;
            const bool started =
                process_.waitForStarted(10000) &&
                QTest::qWaitFor(
                    [&] {
                        // readAll drains what it returns, so the pieces are gathered: the word may
                        // arrive split over two reads, and the whole log is wanted for the error.
                        // An exit also ends the wait, which saves the full ten seconds when the
                        // port was taken.
                        log += process_.readAll();
                        return log.contains("started") || process_.state() == QProcess::NotRunning;
                    },
                    10000);
            // The wait above also succeeds when the process has died, so its state decides between
            // ready and failed.
            if (started && process_.state() == QProcess::Running)
                return true;
            *error =
                QStringLiteral("dnsmasq: ") + QString::fromLocal8Bit(log) + process_.errorString();
            // QProcess will not start again while a process is running, so one that was merely
            // slow has to be gone before the next attempt.
            process_.kill();
            process_.waitForFinished(5000);
        }
        return false;
    }
    quint16 port() const { return port_; }

private:
    // Declared before process_ and so destroyed after it: the hosts file stays in place until the
    // process object is gone.
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

struct Case {
    const char* name;
    const char* nameAndQuery;
    bool replied;
    const char* kind;
    // The port is known only once the server runs, so the test fills in the placeholder.
    QString error; // %1 host:port
};

class DnsmasqCases : public ::testing::TestWithParam<Case> {};

TEST_P(DnsmasqCases, AnswerJudged) {
    LoopbackDnsmasq dns;
    QString error;
    // up has only an IPv4 address and six only an IPv6 one. Asking up for AAAA therefore meets a
    // name that exists without such a record, which has to be told apart from x.nv.test, which
    // does not exist at all.
    ASSERT_TRUE(dns.start("127.0.0.7 up.nv.test\n::1 six.nv.test\n", &error))
        << error.toStdString();
    const Case& c = GetParam();
    const QString server = QStringLiteral("127.0.0.1:%1").arg(dns.port());
    Probes probes;
    const auto r = probeOnce(probes,
                             QStringLiteral("dns://") + server + QLatin1Char('/') +
                                 QString::fromLatin1(c.nameAndQuery),
                             kAnswerMs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->replied, c.replied) << r->error.toStdString();
    EXPECT_EQ(r->kind.toStdString(), c.kind);
    EXPECT_EQ(r->error.toStdString(), c.error.arg(server).toStdString());
    // Expected in the failing cases too: a refusal such as NXDOMAIN is still a datagram from the
    // server.
    EXPECT_EQ(r->replyFrom.toStdString(), "127.0.0.1");
    EXPECT_TRUE(allClosed(probes));
}

INSTANTIATE_TEST_SUITE_P(
    Names, DnsmasqCases,
    ::testing::Values(Case{"Answered", "up.nv.test", true, "", ""},
                      Case{"AnsweredSix", "six.nv.test?type=AAAA", true, "", ""},
                      Case{"NoRecordOfThatType", "up.nv.test?type=AAAA", false, T::kKindNoData,
                           QStringLiteral("no AAAA record for up.nv.test from %1")},
                      Case{"NoSuchName", "x.nv.test", false, T::kKindNxdomain,
                           QStringLiteral("NXDOMAIN for x.nv.test from %1")}),
    [](const auto& info) { return std::string(info.param.name); });

struct Scripted {
    const char* name;
    const char* mode;
    const char* kind;
    QString error; // %1 host:port
};

class ScriptedDnsCases : public ::testing::TestWithParam<Scripted> {};

TEST_P(ScriptedDnsCases, OnlyOurAnswerCounts) {
    const Scripted& c = GetParam();
    ProbePeer peer({QStringLiteral("dns"), QString::fromLatin1(c.mode)});
    ASSERT_TRUE(peer.start()) << peer.error().toStdString();
    const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    Probes probes;
    // A case that should time out has to sit through its whole limit, so it gets 500 ms; SERVFAIL
    // gets up to 10000 ms, so that a slow machine does not turn it into a timeout. QByteArray
    // makes this a comparison of text, not of pointers.
    const bool fails = QByteArray(c.kind) != T::kKindTimeout;
    const auto r = probeOnce(probes, QStringLiteral("dns://") + server + QStringLiteral("/x.test"),
                             fails ? kAnswerMs : kShortMs);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->replied);
    EXPECT_EQ(r->kind.toStdString(), c.kind);
    EXPECT_EQ(r->error.toStdString(), c.error.arg(server).toStdString());
    // Shows that the query reached the peer, so that a timeout cannot pass merely because nothing
    // was asked.
    EXPECT_FALSE(peer.waitForLine("QUERY").isEmpty());
    EXPECT_TRUE(allClosed(probes));
}

// The 500 is kShortMs written out, so the two have to change together. %1 stays open until the
// test knows the port.
const QString kNoAnswer = QStringLiteral("no answer for x.test from %1 within 500 ms");

INSTANTIATE_TEST_SUITE_P(
    Responders, ScriptedDnsCases,
    ::testing::Values(Scripted{"ServFail", "servfail", T::kKindServfail,
                               QStringLiteral("SERVFAIL for x.test from %1")},
                      Scripted{"WrongId", "wrong-id", T::kKindTimeout, kNoAnswer},
                      Scripted{"WrongQuestion", "wrong-question", T::kKindTimeout, kNoAnswer},
                      Scripted{"FromAnotherPort", "other-port", T::kKindTimeout, kNoAnswer}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer after the verdict of loss, within the late window, still tells its round trip.
TEST(DnsLateWindow, LateAnswerHeard) {
    ProbePeer peer({QStringLiteral("dns"), QStringLiteral("answer-late")});
    ASSERT_TRUE(peer.start()) << peer.error().toStdString();
    Probes probes;
    std::optional<ProbeResult> verdict;
    std::optional<std::int64_t> late;
    probes.send(
        QStringLiteral("dns://127.0.0.1:%1/x.test").arg(peer.port()), kShortMs,
        [&](const ProbeResult& r) { verdict = r; }, 60000, [&](std::int64_t us) { late = us; });
    // Only the late answer is waited for; the check on verdict after it then proves that the loss
    // had been reported as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.has_value(); }, 60000));
    ASSERT_TRUE(verdict);
    EXPECT_FALSE(verdict->replied);
    EXPECT_EQ(verdict->kind.toStdString(), T::kKindTimeout);
    // Microseconds against milliseconds: 500 ms become 500000 us. A larger value shows that the
    // time runs from the sending, not from the verdict.
    EXPECT_GT(*late, std::int64_t(kShortMs) * 1000);
    EXPECT_TRUE(allClosed(probes));
}

} // namespace
