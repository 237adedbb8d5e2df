// netvigild watching a tcp:// and an http:// target on loopback beside its main host, by both
// rules: UP, DOWN with the reason when the test stops their servers, UP when they are back.
#include "DaemonProcess.h"

#include "fixtures/ProbePeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    ASSERT_TRUE(tcp.start()) << tcp.error().toStdString();
    ASSERT_TRUE(http.start()) << http.error().toStdString();
    const QString tcpPeer = QStringLiteral("127.0.0.1:%1").arg(tcp.port());
    const QString httpPeer = QStringLiteral("127.0.0.1:%1").arg(http.port());
    const QString tcpUrl = QStringLiteral("tcp://") + tcpPeer + QStringLiteral("?refused=down");
    const QString httpUrl = QStringLiteral("http://") + httpPeer + QStringLiteral("/health");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1"));
    testfs::write(dir.filePath("Netvigil.conf"), "[monitor]\ntargets=" + tcpUrl.toUtf8() + ", " +
                                                     httpUrl.toUtf8() + "\n" + GetParam().monitor);
    const quint16 port = nvtest::freePort();
    DaemonProcess p(
        {"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port), "127.0.0.1"});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + tcpUrl)) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + httpUrl)) << p.Out.toStdString();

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
    ASSERT_TRUE(
        p.waitForOutput(" Link DOWN to " + tcpUrl + " (connection refused by " + tcpPeer + ")"))
        << p.Out.toStdString();
    ASSERT_TRUE(
        p.waitForOutput(" Link DOWN to " + httpUrl + " (connection refused by " + httpPeer + ")"))
        << p.Out.toStdString();

    ProbePeer tcpAgain({QStringLiteral("--port"), QString::number(tcp.port()),
                        QStringLiteral("tcp"), QStringLiteral("accept")});
    ProbePeer httpAgain(
        {QStringLiteral("--port"), QString::number(http.port()), QStringLiteral("http")});
    ASSERT_TRUE(tcpAgain.start()) << tcpAgain.error().toStdString();
    ASSERT_TRUE(httpAgain.start()) << httpAgain.error().toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + tcpUrl) == 2; }, 60000))
        << p.Out.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + httpUrl) == 2; }, 60000))
        << p.Out.toStdString();
    EXPECT_FALSE(p.Out.contains(" Link DOWN to 127.0.0.1")) << p.Out.toStdString();

    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0) << p.Err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rules, ProbeTargetsProcess,
                         ::testing::Values(Rule{"Designed", ""}, Rule{"Fast", "fast=true\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
