#pragma once

// A real Prometheus server on loopback, in a directory of the test's own, and its query API.

#include "DaemonProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace nvtest {

// A scrape of job "netvigil" every second at one address.
inline QByteArray singleScrapeConfig(quint16 target) {
    return QStringLiteral("global:\n"
                          "  scrape_interval: 1s\n"
                          "  scrape_timeout: 1s\n"
                          "  evaluation_interval: 1s\n"
                          "scrape_configs:\n"
                          "  - job_name: netvigil\n"
                          "    static_configs:\n"
                          "      - targets: ['127.0.0.1:%1']\n")
        .arg(target)
        .toUtf8();
}

class PrometheusServer {
public:
    // config: the whole prometheus.yml (rule files named in it are looked up beside it).
    PrometheusServer(const QString& dir, quint16 port, const QByteArray& config) : Port(port) {
        testfs::write(dir + "/prometheus.yml", config);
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

} // namespace nvtest
