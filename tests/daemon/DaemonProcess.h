#pragma once

// The built netvigild as a real process, in a directory of the test's own, with standard
// output and error collected as they come.

#include "support/TestFiles.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <memory>

namespace nvtest {

inline const QString kDaemonBinary = QStringLiteral(NV_BINARY_DIR "/src/daemon/netvigild");

// The five-line settings file: host, interval 2 s, timeout 1 s, SMS off (no number), quiet.
inline QByteArray daemonSettings(const QString& host, bool autoStart = false) {
    return (host + "^2^1^64^64^\r\n127.0.0.1^25^tag^down^10^\r\n0^\r\n0^" +
            (autoStart ? "1" : "0") + "^0^0^\r\n\r\n")
        .toUtf8();
}

inline quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The body of a successful GET; empty on any failure.
inline QByteArray get(const QUrl& url) {
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> r(nam.get(QNetworkRequest(url)));
    if (!testfs::waitFor([&] { return r->isFinished(); }, 10000))
        return {};
    return r->error() == QNetworkReply::NoError ? r->readAll() : QByteArray();
}

// Lines of a log file, split at CR LF.
inline QStringList logLines(const QString& file) {
    QStringList lines = QString::fromUtf8(testfs::read(file)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class DaemonProcess {
public:
    // A non-empty wrapper (a program and its arguments) runs netvigild under it.
    explicit DaemonProcess(const QStringList& args, const QStringList& env = {},
                           const QStringList& wrapper = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("STATE_DIRECTORY"));
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const QString& kv : env)
            e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        P.setProcessEnvironment(e);
        QObject::connect(&P, &QProcess::readyReadStandardOutput,
                         [this] { Out += QString::fromUtf8(P.readAllStandardOutput()); });
        QObject::connect(&P, &QProcess::readyReadStandardError,
                         [this] { Err += QString::fromUtf8(P.readAllStandardError()); });
        if (wrapper.isEmpty())
            P.start(kDaemonBinary, args);
        else
            P.start(wrapper.first(), wrapper.mid(1) + QStringList{kDaemonBinary} + args);
        Started = P.waitForStarted(30000);
    }
    ~DaemonProcess() {
        if (P.state() != QProcess::NotRunning) {
            P.kill();
            P.waitForFinished(30000);
        }
    }

    // Waits for the end; false when it did not come in time.
    bool finish(int ms = 60000) {
        const bool ok = testfs::waitFor([this] { return P.state() == QProcess::NotRunning; }, ms);
        Out += QString::fromUtf8(P.readAllStandardOutput());
        Err += QString::fromUtf8(P.readAllStandardError());
        return ok;
    }
    bool waitForOutput(const QString& text, int ms = 60000) {
        return testfs::waitFor(
                   [&] { return Out.contains(text) || P.state() == QProcess::NotRunning; }, ms) &&
               Out.contains(text);
    }
    int exitCode() const { return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1; }
    bool running() const { return P.state() == QProcess::Running; }
    qint64 pid() const { return P.processId(); }

    QProcess P;
    QString Out;
    QString Err;
    bool Started = false;
};

} // namespace nvtest
