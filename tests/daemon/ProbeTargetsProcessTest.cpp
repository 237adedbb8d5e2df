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

struct Rule {
    const char* name;
    const char* monitor; // more [monitor] lines
};

class ProbeTargetsProcess : public ::testing::TestWithParam<Rule> {};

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
    const QString tcpUrl = QStringLiteral("tcp://") + tcpPeer + QStringLiteral("?refused=down");
    const QString httpUrl = QStringLiteral("http://") + httpPeer + QStringLiteral("/health");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1"));
    testfs::write(dir.filePath("Netvigil.conf"), "[monitor]\ntargets=" + tcpUrl.toUtf8() + ", " +
                                                     httpUrl.toUtf8() + ", " + dnsUrl.toUtf8() +
                                                     "\n" + GetParam().monitor);
    const quint16 port = nvtest::freePort();
    DaemonProcess p(
        {"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port), "127.0.0.1"});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + tcpUrl)) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + httpUrl)) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + dnsUrl)) << p.Out.toStdString();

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
    EXPECT_TRUE(metrics.contains("target=\"" + tcpUrl.toUtf8() + "\"")) << metrics.constData();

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

    ProbePeer tcpAgain({QStringLiteral("--port"), QString::number(tcp.port()),
                        QStringLiteral("tcp"), QStringLiteral("accept")});
    ProbePeer httpAgain(
        {QStringLiteral("--port"), QString::number(http.port()), QStringLiteral("http")});
    ASSERT_TRUE(tcpAgain.start()) << tcpAgain.error().toStdString();
    ProbePeer dnsAgain({QStringLiteral("--port"), QString::number(dns.port()),
                        QStringLiteral("dns"), QStringLiteral("answer")});
    ASSERT_TRUE(httpAgain.start()) << httpAgain.error().toStdString();
    ASSERT_TRUE(dnsAgain.start()) << dnsAgain.error().toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + tcpUrl) == 2; }, 60000))
        << p.Out.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + httpUrl) == 2; }, 60000))
        << p.Out.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + dnsUrl) == 2; }, 60000))
        << p.Out.toStdString();
    EXPECT_FALSE(p.Out.contains(" Link DOWN to 127.0.0.1")) << p.Out.toStdString();

    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0) << p.Err.toStdString();

    // The history keeps each outage with its reason, and the probes as echoes of the URL.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "probe-history");
        db.setDatabaseName(dir.filePath("Netvigil.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare("SELECT e.reason FROM events e JOIN targets t ON t.id = e.target "
                              "WHERE t.address = ? AND e.kind = 3"));
        q.addBindValue(tcpUrl);
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(q.value(0).toString(), "connection refused by " + tcpPeer);
        ASSERT_TRUE(q.prepare("SELECT count(*) FROM echoes e JOIN targets t ON t.id = e.target "
                              "WHERE t.address = ? AND e.status = 0"));
        q.addBindValue(httpUrl);
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_GE(q.value(0).toInt(), 2);
    }
    QSqlDatabase::removeDatabase("probe-history");
}

INSTANTIATE_TEST_SUITE_P(Rules, ProbeTargetsProcess,
                         ::testing::Values(Rule{"Designed", ""}, Rule{"Fast", "fast=true\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
