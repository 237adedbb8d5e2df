// A real Prometheus server scrapes the real netvigild, which watches a host in network
// namespaces of the test's own; what Prometheus stores follows the link through a cut.
#include "DaemonNetns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <csignal>

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::freePort;
using nvtest::get;

namespace {

class PrometheusServer {
public:
    PrometheusServer(const QString& dir, quint16 port, quint16 target) : Port(port) {
        testfs::write(dir + "/prometheus.yml", QStringLiteral("global:\n"
                                                              "  scrape_interval: 1s\n"
                                                              "  scrape_timeout: 1s\n"
                                                              "  evaluation_interval: 1s\n"
                                                              "scrape_configs:\n"
                                                              "  - job_name: netvigil\n"
                                                              "    static_configs:\n"
                                                              "      - targets: ['127.0.0.1:%1']\n")
                                                   .arg(target)
                                                   .toUtf8());
        P.setProcessChannelMode(QProcess::MergedChannels);
        P.start("prometheus",
                {"--config.file=" + dir + "/prometheus.yml", "--storage.tsdb.path=" + dir + "/data",
                 QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                 "--log.level=warn"});
        Started = P.waitForStarted(30000);
    }
    ~PrometheusServer() {
        P.terminate();
        if (!P.waitForFinished(30000)) {
            P.kill();
            P.waitForFinished(30000);
        }
    }
    // The newest value of the query's first series, as Prometheus' HTTP API gives it.
    QString value(const QString& query) {
        QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(Port));
        QUrlQuery q;
        q.addQueryItem("query", query);
        url.setQuery(q);
        const QJsonObject doc = QJsonDocument::fromJson(get(url)).object();
        const QJsonArray result = doc["data"].toObject()["result"].toArray();
        if (result.isEmpty())
            return {};
        return result[0].toObject()["value"].toArray().at(1).toString();
    }
    bool waitForValue(const QString& query, const QString& wanted) {
        return testfs::waitFor([&] { return value(query) == wanted; }, 120000);
    }

    QProcess P;
    quint16 Port;
    bool Started = false;
};

class DaemonPrometheus : public DaemonInNetns {};

TEST_F(DaemonPrometheus, ScrapedLinkStateFollowsACutAndTheOutputPassesPromtool) {
    const quint16 metricsPort = freePort();
    const quint16 prometheusPort = freePort();
    ASSERT_TRUE(metricsPort && prometheusPort);

    DaemonProcess daemon(
        {"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(metricsPort), target});
    ASSERT_TRUE(daemon.waitForOutput(" Link UP to " + target)) << daemon.Err.toStdString();
    PrometheusServer prometheus(dir.path(), prometheusPort, metricsPort);
    ASSERT_TRUE(prometheus.Started);

    const QString linkUp = "netvigil_link_up{job=\"netvigil\",target=\"" + target + "\"}";
    ASSERT_TRUE(prometheus.waitForValue(linkUp, "1"))
        << prometheus.P.readAll().toStdString() << daemon.Err.toStdString();
    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(prometheus.waitForValue(linkUp, "0")) << daemon.Out.toStdString();
    ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(prometheus.waitForValue(linkUp, "1")) << daemon.Out.toStdString();
    EXPECT_TRUE(prometheus.waitForValue(
        "netvigil_link_transitions_total{job=\"netvigil\",direction=\"down\"}", "1"));
    // One outage, one change back up: the session's first "Link UP" is no transition.
    EXPECT_EQ(
        prometheus.value("netvigil_link_transitions_total{job=\"netvigil\",direction=\"up\"}"),
        "1");
    EXPECT_EQ(prometheus.value("up{job=\"netvigil\"}"), "1");

    // The exposition itself, as promtool's linter sees it.
    const QByteArray text =
        get(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort)));
    ASSERT_TRUE(text.contains("netvigil_build_info{")) << text.constData();
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start("promtool", {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted(30000));
    promtool.write(text);
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(60000));
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAll().constData();
    EXPECT_TRUE(promtool.readAll().trimmed().isEmpty());

    ::kill(static_cast<pid_t>(daemon.pid()), SIGTERM);
    ASSERT_TRUE(daemon.finish());
    EXPECT_EQ(daemon.exitCode(), 0) << daemon.Err.toStdString();
}

} // namespace
