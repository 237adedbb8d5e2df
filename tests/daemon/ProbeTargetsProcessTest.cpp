// netvigild watching a tcp://, an http:// and a dns:// target on loopback beside its main host,
// by both rules: UP, DOWN with the reason when the test stops their servers, UP when they are
// back.
#include "DaemonProcess.h"

#include "fixtures/ProbePeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using nvtest::DaemonProcess;

namespace {

// Runs the daemon as a child process against small servers on loopback and judges it by what it
// prints, serves over HTTP and leaves in its SQLite history. A Rule is one parameter set: its
// monitor text goes into the [monitor] section of Netvigil.conf, and its says text, when set, must
// show up in the output. Servers start first because the target URLs are built from their ports;
// then the settings are written, the daemon starts, and each later step waits for a line of its
// output. A stopped server is replaced by a new one on the same port, so the URLs in the settings
// stay right.
struct Rule {
    const char* name;
    const char* monitor;        // more [monitor] lines
    const char* says = nullptr; // a line the start says
};

class ProbeTargetsProcess : public ::testing::TestWithParam<Rule> {};

// One daemon takes three targets through up, down and up again. The waits are ASSERTs because each
// stage builds on the state the one before it reached; the EXPECTs check facts that no later step
// needs.
TEST_P(ProbeTargetsProcess, DownWithItsReasonThenUp) {
    ProbePeer tcp({QStringLiteral("tcp"), QStringLiteral("accept")});
    ProbePeer http({QStringLiteral("http")});
    ProbePeer dns({QStringLiteral("dns"), QStringLiteral("answer")});
    ASSERT_TRUE(tcp.start()) << tcp.error().toStdString();
    ASSERT_TRUE(http.start()) << http.error().toStdString();
    ASSERT_TRUE(dns.start()) << dns.error().toStdString();
    const QString dnsPeer = QStringLiteral("127.0.0.1:%1").arg(dns.port());
    const QString dnsUrl = QStringLiteral("dns://") + dnsPeer + QStringLiteral("/x.test");
    const QString tcpPeer = QStringLiteral("127.0.0.1:%1").arg(tcp.port());
    const QString httpPeer = QStringLiteral("127.0.0.1:%1").arg(http.port());
    // The query is part of the target's name: output lines, the API, the metrics label and the
    // history are all compared with the whole URL, ?refused=down included.
    const QString tcpUrl = QStringLiteral("tcp://") + tcpPeer + QStringLiteral("?refused=down");
    const QString httpUrl = QStringLiteral("http://") + httpPeer + QStringLiteral("/health");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1"));
    // The rule's lines follow targets= directly, so they fall into the same [monitor] section. The
    // newline before them is needed, or fast=true would become part of the last URL.
    testfs::write(dir.filePath("Netvigil.conf"), "[monitor]\ntargets=" + tcpUrl.toUtf8() + ", " +
                                                     httpUrl.toUtf8() + ", " + dnsUrl.toUtf8() +
                                                     "\n" + GetParam().monitor);
    const quint16 port = nvtest::freePort();
    // The last argument is the main host. It has no server to stop, so it has to stay up through
    // the whole test, which is checked after the recovery.
    DaemonProcess p(
        {"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port), "127.0.0.1"});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + tcpUrl)) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + httpUrl)) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + dnsUrl)) << p.Out.toStdString();
    if (GetParam().says) {
        // Exactly one: the line belongs to the rule and must not be repeated for each target.
        EXPECT_EQ(p.Out.count(QLatin1String(GetParam().says)), 1) << p.Out.toStdString();
    }

    // The page's API and the metrics name each target by its URL.
    const QJsonArray targets =
        QJsonDocument::fromJson(
            nvtest::get(QUrl(QStringLiteral("http://127.0.0.1:%1/api/status").arg(port))))
            .object()["targets"]
            .toArray();
    QStringList hosts;
    for (const QJsonValue& t : targets)
        hosts << t.toObject()["host"].toString();
    EXPECT_TRUE(hosts.contains(tcpUrl)) << hosts.join(' ').toStdString();
    EXPECT_TRUE(hosts.contains(httpUrl)) << hosts.join(' ').toStdString();
    const QByteArray metrics =
        nvtest::get(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)));
    // The closing quote makes the label match the full URL, not just its beginning.
    EXPECT_TRUE(metrics.contains("target=\"" + tcpUrl.toUtf8() + "\"")) << metrics.constData();

    // The objects stay alive after stop() because their port() is read again for the servers that
    // replace them.
    tcp.stop();
    http.stop();
    dns.stop();
    ASSERT_TRUE(
        p.waitForOutput(" Link DOWN to " + tcpUrl + " (connection refused by " + tcpPeer + ")"))
        << p.Out.toStdString();
    ASSERT_TRUE(
        p.waitForOutput(" Link DOWN to " + httpUrl + " (connection refused by " + httpPeer + ")"))
        << p.Out.toStdString();
    // Nothing answers on the DNS port: the probe waited its timeout for the answer.
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + dnsUrl + " (no answer for x.test from " +
                                dnsPeer + " within "))
        << p.Out.toStdString();

    // The daemon still probes the ports in its settings, so the new servers must listen on the old
    // ones; on any other port the targets would stay down.
    ProbePeer tcpAgain({QStringLiteral("--port"), QString::number(tcp.port()),
                        QStringLiteral("tcp"), QStringLiteral("accept")});
    ProbePeer httpAgain(
        {QStringLiteral("--port"), QString::number(http.port()), QStringLiteral("http")});
    ASSERT_TRUE(tcpAgain.start()) << tcpAgain.error().toStdString();
    ProbePeer dnsAgain({QStringLiteral("--port"), QString::number(dns.port()),
                        QStringLiteral("dns"), QStringLiteral("answer")});
    ASSERT_TRUE(httpAgain.start()) << httpAgain.error().toStdString();
    ASSERT_TRUE(dnsAgain.start()) << dnsAgain.error().toStdString();
    // Out holds everything printed since the start, so the first UP is still in it. Waiting for
    // the text alone would succeed at once; a count of 2 is the first UP plus the recovery.
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + tcpUrl) == 2; }, 60000))
        << p.Out.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + httpUrl) == 2; }, 60000))
        << p.Out.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + dnsUrl) == 2; }, 60000))
        << p.Out.toStdString();
    EXPECT_FALSE(p.Out.contains(" Link DOWN to 127.0.0.1")) << p.Out.toStdString();

    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    // The daemon has to be gone before its database is opened below, so that the history is read
    // in its final state.
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0) << p.Err.toStdString();

    // The history keeps each outage with its reason, and the probes as echoes of the URL.
    {
        // A named connection leaves Qt's default one alone. The block around it ends the life of
        // db and q before the connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "probe-history");
        db.setDatabaseName(dir.filePath("Netvigil.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare("SELECT e.reason FROM events e JOIN targets t ON t.id = e.target "
                              "WHERE t.address = ? AND e.kind = 3"));
        q.addBindValue(tcpUrl);
        // A fresh result stands before its first row, so next() must succeed before value() can be
        // read; it also fails the test when no row matches.
        ASSERT_TRUE(q.exec() && q.next());
        // The stored reason is the text the DOWN line shows in parentheses, without the
        // parentheses.
        EXPECT_EQ(q.value(0).toString(), "connection refused by " + tcpPeer);
        // Preparing the same query object again drops the earlier result, so the reason had to be
        // read first.
        ASSERT_TRUE(q.prepare("SELECT count(*) FROM echoes e JOIN targets t ON t.id = e.target "
                              "WHERE t.address = ? AND e.status = 0"));
        q.addBindValue(httpUrl);
        ASSERT_TRUE(q.exec() && q.next());
        // A lower bound, as the number of probes depends on how long the run took.
        EXPECT_GE(q.value(0).toInt(), 2);
    }
    // Qt wants no open database or query object left on a connection when it is removed, otherwise
    // it warns that the connection is still in use. That is why this stands outside the block.
    QSqlDatabase::removeDatabase("probe-history");
}

// The lambda turns each rule's name into the end of the test's name, as in
// DownWithItsReasonThenUp/Fast, so names must be unique and hold only characters GoogleTest
// accepts.
INSTANTIATE_TEST_SUITE_P(Rules, ProbeTargetsProcess,
                         ::testing::Values(Rule{"Designed", ""}, Rule{"Fast", "fast=true\n"},
                                           Rule{"FastConnectLost", "fast=true\nconnect_lost=3\n",
                                                " fast tcp/http: 1/s, 3 lost: a silent cut in "
                                                "about 3.2 s; 0.43 false alarms an hour at 5 % "
                                                "loss"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The main host written as a URL: judged by the designed rule (or the fast one when it is in
// targets= with fast=true) over its probe, with the designed lines naming the URL.
class MainHostUrlProcess : public ::testing::TestWithParam<Rule> {};

// Here the URL itself is the daemon's main host argument, so the lines about each single echo can
// be checked as well as the UP and DOWN lines.
TEST_P(MainHostUrlProcess, UpDownUpOverItsProbe) {
    ProbePeer tcp({QStringLiteral("tcp"), QStringLiteral("accept")});
    ASSERT_TRUE(tcp.start()) << tcp.error().toStdString();
    const QString tcpPeer = QStringLiteral("127.0.0.1:%1").arg(tcp.port());
    const QString tcpUrl = QStringLiteral("tcp://") + tcpPeer + QStringLiteral("?refused=down");
    // Derived from the rule's text: an empty monitor gives false, "fast=true\n" gives true. It
    // decides both what is written to the settings and which lines are expected.
    const bool fast = QByteArray(GetParam().monitor).contains("fast");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1"));
    // Under the designed rule no Netvigil.conf is written and the URL comes from the command line
    // alone; under the fast one it is in both places.
    if (fast)
        testfs::write(dir.filePath("Netvigil.conf"),
                      "[monitor]\ntargets=" + tcpUrl.toUtf8() + "\n" + GetParam().monitor);
    const quint16 port = nvtest::freePort();
    DaemonProcess p(
        {"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port), tcpUrl});
    ASSERT_TRUE(p.waitForOutput(" Start Line Monitoring -> " + tcpUrl)) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + tcpUrl)) << p.Out.toStdString();
    // The echo lines are expected under the designed rule only. They name the address that
    // answered, not the URL.
    if (!fast) {
        ASSERT_TRUE(p.waitForOutput(" 127.0.0.1 OK -> Delay = ")) << p.Out.toStdString();
    }
    const QByteArray metrics =
        nvtest::get(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)));
    EXPECT_TRUE(metrics.contains("target=\"" + tcpUrl.toUtf8() + "\"")) << metrics.constData();

    tcp.stop();
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + tcpUrl)) << p.Out.toStdString();
    if (!fast) {
        // The refusal came from the host itself, which the line names as an echo's sender.
        EXPECT_TRUE(p.Out.contains(" 127.0.0.1 Error -> connection refused by " + tcpPeer))
            << p.Out.toStdString();
    }
    // The same port again, because the URL given on the command line cannot change while the
    // daemon runs.
    ProbePeer again({QStringLiteral("--port"), QString::number(tcp.port()), QStringLiteral("tcp"),
                     QStringLiteral("accept")});
    ASSERT_TRUE(again.start()) << again.error().toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + tcpUrl) == 2; }, 60000))
        << p.Out.toStdString();
    // An IPv4 address that was never filled in would be printed like this, for example as the
    // sender of a probe's answer.
    EXPECT_FALSE(p.Out.contains("0.0.0.0")) << p.Out.toStdString();

    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0) << p.Err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rules, MainHostUrlProcess,
                         ::testing::Values(Rule{"Designed", ""}, Rule{"Fast", "fast=true\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// No signal is sent: the daemon must end by itself on the bad argument, with a nonzero code and
// the reason on its error output.
TEST(MainHostUrlOption, BadUrlRefusedWithWhy) {
    DaemonProcess p({"tcp://127.0.0.1"});
    ASSERT_TRUE(p.finish());
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.Err.contains("'tcp://127.0.0.1' is not a usable target: tcp:// needs a port"))
        << p.Err.toStdString();
}

// A ca_file is read with the settings: its problem is said at the start and at each reload
// (SIGHUP), and the target's DOWN names it.
TEST(CaFileProcess, SaidWhenReadAndInTheDown) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ca = dir.filePath("ca.pem");
    // Nothing needs to listen on port 1, because the DOWN expected below gives the ca_file as its
    // reason and not a refused connection.
    const QString url = QStringLiteral("https://127.0.0.1:1/?ca_file=") + ca;
    testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1"));
    testfs::write(dir.filePath("Netvigil.conf"), "[monitor]\ntargets=" + url.toUtf8() + "\n");
    DaemonProcess p({"--dir", dir.path(), "127.0.0.1"});
    // One wording serves both places: the line at the start and the reason in the DOWN.
    const QString missing = "the ca_file " + ca + " cannot be used: no such file";
    ASSERT_TRUE(p.waitForOutput(" Netvigil.conf: " + missing +
                                "; its probes fail until it is fixed and the settings are read "
                                "again"))
        << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + url + " (" + missing + ")"))
        << p.Out.toStdString();
    // Said once so far, although the probe has failed for the same cause. The DOWN line does not
    // count, as it lacks the "Netvigil.conf: " before the words.
    EXPECT_EQ(p.Out.count("Netvigil.conf: the ca_file"), 1) << p.Out.toStdString();

    // The file must be there before SIGHUP makes the daemon read its settings again. It now exists
    // but holds no certificate, so the message differs from the first one and the wait cannot be
    // met by old output.
    testfs::write(ca, "not a certificate\n");
    ::kill(static_cast<pid_t>(p.pid()), SIGHUP);
    ASSERT_TRUE(p.waitForOutput(" Netvigil.conf: the ca_file " + ca +
                                " cannot be used: it holds no PEM certificate;"))
        << p.Out.toStdString();

    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0) << p.Err.toStdString();
}

} // namespace
