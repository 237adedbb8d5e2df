#pragma once

// What the alert benchmarks share: ten numbers, a host that records the result lines, one
// alert run to its end, and swaks sending the same ten messages.
#include "BuildConfig.h"
#include "alert/AlertSettings.h"
#include "alert/SmsAlert.h"
#include "alert/SmsAlertHost.h"
#include "alert/SmtpClientMailer.h"
#include "smtp/SmtpClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <optional>

namespace benchsms {

constexpr int kNumbers = 10;
inline const QString kBody = QStringLiteral("OT: Office  Link DOWN to 10.0.0.1");

// Runs the event loop until done() holds; sleeps between events (no spinning, which would
// take the CPU from the server on the same machine).
inline bool Pump(const std::function<bool()>& done, int timeoutMs = 600000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline QString Number(int i) {
    return QStringLiteral("3598800000%1").arg(i, 2, 10, QLatin1Char('0'));
}

class BenchHost : public SmsAlertHost {
public:
    QString Host;
    quint16 Port = 0;
    QStringList Results;
    QStringList CheckedNumbers() const override {
        QStringList out;
        for (int i = 0; i < kNumbers; ++i)
            out << Number(i);
        return out;
    }
    QString SenderTag() const override { return QStringLiteral("Office"); }
    QString AlertText() const override { return QStringLiteral("Link DOWN to 10.0.0.1"); }
    QString SmtpHost() const override { return Host; }
    QString SmtpPort() const override { return QString::number(Port); }
    void ReportSmsResult(const QString& text) override { Results << text; }
    void Beep() override {}
};

// One alert to the ten numbers, from the trigger to the last result line: its time in
// seconds, or nothing with the reason in *error.
inline std::optional<double> RunAlert(const QString& host, quint16 port,
                                      const AlertSettings& settings, QString* error) {
    BenchHost h;
    h.Host = host;
    h.Port = port;
    TSmtpClient client;
    SmtpClientMailer mailer(client);
    SmsAlert alert(h, mailer);
    alert.SetSettings(settings);
    client.OnRequestDone = [&](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
        alert.SmtpClientRequestDone(rq, code);
    };
    QElapsedTimer t;
    t.start();
    alert.StartSmsAlert();
    if (!Pump([&] { return h.Results.size() == kNumbers; })) {
        *error = QStringLiteral("the alert did not finish");
        return std::nullopt;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    if (h.Results.filter(QStringLiteral("SMS send to")).size() != kNumbers) {
        *error = h.Results.join(QLatin1Char('\n'));
        return std::nullopt;
    }
    return seconds;
}

inline bool RunSwaks(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("swaks"), args);
    p.closeWriteChannel(); // swaks asks on standard input for anything left open
    if (!p.waitForFinished(600000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// swaks sends the ten messages one after the other, each with `options` added; its time in
// seconds, or nothing when one failed.
inline std::optional<double> RunSwaksTen(const QString& host, quint16 port,
                                         const QStringList& options) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kNumbers; ++i) {
        const QString to = Number(i) + QLatin1Char('@') + BuildConfig::kSmsGatewayDomain;
        const QString data = QStringLiteral("To: %1\nMime-Version: 1.0\nContent-Type: "
                                            "text/plain; charset=\"iso-8859-1\"\n\n%2\n")
                                 .arg(to, kBody);
        if (!RunSwaks(QStringList{"--server", host, "--port", QString::number(port)} + options +
                      QStringList{"--from", "<>", "--to", to, "--data", data, "--silent", "3"}))
            return std::nullopt;
    }
    return t.nsecsElapsed() / 1e9;
}

} // namespace benchsms
