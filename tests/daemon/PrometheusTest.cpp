// A real Prometheus server scrapes the real netvigild, which watches a host in network
// namespaces of the test's own; what Prometheus stores follows the link through a cut.
#include "DaemonNetns.h"
#include "PrometheusServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <csignal>

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::freePort;
using nvtest::get;
using nvtest::PrometheusServer;

namespace {

// Adds nothing to the base, which supplies dir, target and net; it only gives the test a suite
// name of its own.
class DaemonPrometheus : public DaemonInNetns {};

TEST_F(DaemonPrometheus, ScrapedLinkStateFollowsACutAndTheOutputPassesPromtool) {
    const quint16 metricsPort = freePort();
    const quint16 prometheusPort = freePort();
    ASSERT_TRUE(metricsPort && prometheusPort);

    DaemonProcess daemon(
        {"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(metricsPort), target});
    ASSERT_TRUE(daemon.waitForOutput(" Link UP to " + target)) << daemon.Err.toStdString();
    PrometheusServer prometheus(dir.path(), prometheusPort,
                                nvtest::singleScrapeConfig(metricsPort));
    ASSERT_TRUE(prometheus.Started);

    // The labels narrow the query to one series, since value() reads just the first. Before the
    // first stored sample the result is empty and value() returns an empty string, which equals
    // neither "1" nor "0", so the waits keep polling.
    const QString linkUp = "netvigil_link_up{job=\"netvigil\",target=\"" + target + "\"}";
    ASSERT_TRUE(prometheus.waitForValue(linkUp, "1"))
        << prometheus.P.readAll().toStdString() << daemon.Err.toStdString();
    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    // Only a scrape that the daemon answered can store this 0. Were the daemon gone, the series
    // would go stale and the query would come back empty.
    ASSERT_TRUE(prometheus.waitForValue(linkUp, "0")) << daemon.Out.toStdString();
    ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(prometheus.waitForValue(linkUp, "1")) << daemon.Out.toStdString();
    EXPECT_TRUE(prometheus.waitForValue(
        "netvigil_link_transitions_total{job=\"netvigil\",direction=\"down\"}", "1"));
    // One outage, one change back up: the session's first "Link UP" is no transition.
    EXPECT_EQ(
        prometheus.value("netvigil_link_transitions_total{job=\"netvigil\",direction=\"up\"}"),
        "1");
    // Prometheus writes the up series itself: 1 says its latest scrape of the daemon succeeded.
    EXPECT_EQ(prometheus.value("up{job=\"netvigil\"}"), "1");

    // The exposition itself, as promtool's linter sees it.
    const QByteArray text =
        get(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort)));
    // Rules out an empty or foreign reply, in which the linter might find nothing to complain
    // about.
    ASSERT_TRUE(text.contains("netvigil_build_info{")) << text.constData();
    QProcess promtool;
    // Complaints on stderr have to land in readAll() too, or the check for empty output would miss
    // them.
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start("promtool", {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted(30000));
    promtool.write(text);
    // promtool reads its input to the end, so without this it would go on waiting and
    // waitForFinished() would time out.
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(60000));
    // The message after << is evaluated only on failure, so on success the output is still unread
    // for the next check.
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAll().constData();
    EXPECT_TRUE(promtool.readAll().trimmed().isEmpty());

    ::kill(static_cast<pid_t>(daemon.pid()), SIGTERM);
    ASSERT_TRUE(daemon.finish());
    EXPECT_EQ(daemon.exitCode(), 0) << daemon.Err.toStdString();
}

} // namespace
