#pragma once

// A real Alertmanager on loopback, in a directory of the test's own, without clustering (so
// nothing waits for peers to settle), logging at debug level so that a test can wait for a
// group's flush; and its API's view of the alerts it holds.

#include "DaemonProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace nvtest {

class AlertmanagerServer {
public:
    // config: the whole alertmanager.yml.
    AlertmanagerServer(const QString& dir, quint16 port, const QByteArray& config) : Port(port) {
        testfs::write(dir + "/alertmanager.yml", config);
        P.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&P, &QProcess::readyReadStandardOutput,
                         [this] { Log += QString::fromUtf8(P.readAllStandardOutput()); });
        P.start("prometheus-alertmanager",
                {"--config.file=" + dir + "/alertmanager.yml", "--storage.path=" + dir + "/am",
                 QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                 "--cluster.listen-address=", "--log.level=debug"});
        Started = P.waitForStarted(30000);
    }
    ~AlertmanagerServer() {
        P.terminate();
        if (!P.waitForFinished(30000)) {
            P.kill();
            P.waitForFinished(30000);
        }
    }
    // Every alert it holds (active, suppressed or not yet processed), as GET /api/v2/alerts
    // gives them.
    QJsonArray alerts() const {
        return QJsonDocument::fromJson(
                   get(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v2/alerts").arg(Port))))
            .array();
    }
    // Hands it alerts as Prometheus does (POST /api/v2/alerts); true once it took them.
    bool post(const QJsonArray& alerts) const {
        QNetworkAccessManager nam;
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/v2/alerts").arg(Port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        std::unique_ptr<QNetworkReply> r(
            nam.post(request, QJsonDocument(alerts).toJson(QJsonDocument::Compact)));
        return testfs::waitFor([&] { return r->isFinished(); }, 10000) &&
               r->error() == QNetworkReply::NoError;
    }
    // The lines of its log that hold every one of the texts.
    QStringList logLines(const QStringList& texts) const {
        QStringList found;
        for (const QString& line : Log.split(u'\n')) {
            bool all = true;
            for (const QString& t : texts)
                all = all && line.contains(t);
            if (all)
                found << line;
        }
        return found;
    }

    QProcess P;
    QString Log;
    quint16 Port;
    bool Started = false;
};

} // namespace nvtest
