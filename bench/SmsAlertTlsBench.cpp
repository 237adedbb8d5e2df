// An alert to 10 numbers over STARTTLS with a login against aiosmtpd (127.0.0.1, a test
// authority's certificate), side by side in one run with swaks sending the same 10 messages
// with --tls --auth:
//   BM_SmsAlertStartTlsAuth   our alert: from the trigger to the last result line
//   BM_SwaksStartTlsAuth      swaks, one process per message, one after the other
// Both log in with AUTH PLAIN (the only mechanism the server offers here).
#include "BuildConfig.h"
#include "fixtures/AiosmtpdServer.h"
#include "fixtures/TestCertificates.h"
#include "smtp/SmsAlert.h"
#include "smtp/SmsAlertHost.h"
#include "smtp/SmtpClient.h"
#include "smtp/SmtpClientMailer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

namespace {

constexpr int kNumbers = 10;
const QString kUser = QStringLiteral("bench@example.net");
const QString kPassword = QStringLiteral("bench password");

TestCertificates& Certs() {
    static TestCertificates certs;
    static bool made = false;
    if (!made && !(made = certs.make()))
        qFatal("%s", qPrintable(certs.error()));
    return certs;
}

AiosmtpdServer& Server() {
    static AiosmtpdServer server(
        Certs().serverArgs(TestCertificates::Good) +
        QStringList{QStringLiteral("--starttls"), QStringLiteral("--auth-user"), kUser,
                    QStringLiteral("--auth-password"), kPassword, QStringLiteral("--auth-mechs"),
                    QStringLiteral("PLAIN")});
    if (server.port() == 0 && !server.start())
        qFatal("%s", qPrintable(server.error()));
    return server;
}

bool Pump(const std::function<bool()>& done, int timeoutMs = 600000) {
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

QString Number(int i) {
    return QStringLiteral("3598800000%1").arg(i, 2, 10, QLatin1Char('0'));
}

class BenchHost : public SmsAlertHost {
public:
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
    QString SmtpHost() const override { return QStringLiteral("localhost"); }
    QString SmtpPort() const override { return QString::number(Port); }
    void ReportSmsResult(const QString& text) override { Results << text; }
    void Beep() override {}
};

void BM_SmsAlertStartTlsAuth(benchmark::State& state) {
    AiosmtpdServer& server = Server();
    AlertSettings settings;
    settings.security = SmtpSecurity::StartTls;
    settings.user = kUser;
    settings.password = kPassword;
    settings.caFile = Certs().caFile();
    for (auto _ : state) {
        QStringList smsList;
        QString smsText;
        qint32 errors = 0;
        BenchHost host;
        host.Port = server.port();
        TSmtpClient client;
        SmtpClientMailer mailer(client);
        SmsAlert alert({smsList, smsText, errors}, host, mailer);
        alert.SetSettings(settings);
        client.OnRequestDone = [&](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
            alert.SmtpClientRequestDone(rq, code);
        };
        QElapsedTimer t;
        t.start();
        alert.StartSmsAlert();
        if (!Pump([&] { return host.Results.size() == kNumbers; })) {
            state.SkipWithError("the alert did not finish");
            return;
        }
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (host.Results.filter(QStringLiteral("SMS send to")).size() != kNumbers) {
            state.SkipWithError(qPrintable(host.Results.join(QLatin1Char('\n'))));
            return;
        }
    }
}
BENCHMARK(BM_SmsAlertStartTlsAuth)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SwaksStartTlsAuth(benchmark::State& state) {
    AiosmtpdServer& server = Server();
    const QString body = QStringLiteral("OT: Office  Link DOWN to 10.0.0.1");
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kNumbers; ++i) {
            const QString to = Number(i) + QLatin1Char('@') + BuildConfig::kSmsGatewayDomain;
            const QString data = QStringLiteral("To: %1\nMime-Version: 1.0\nContent-Type: "
                                                "text/plain; charset=\"iso-8859-1\"\n\n%2\n")
                                     .arg(to, body);
            QProcess p;
            p.start(QStringLiteral("swaks"),
                    {"--server", "localhost", "--port", QString::number(server.port()), "--tls",
                     "--auth", "PLAIN", "--auth-user", kUser, "--auth-password", kPassword,
                     "--from", "<>", "--to", to, "--data", data, "--silent", "3"});
            p.closeWriteChannel();
            if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit ||
                p.exitCode() != 0) {
                state.SkipWithError("swaks failed");
                return;
            }
        }
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_SwaksStartTlsAuth)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

NV_CORE_BENCHMARK_MAIN()
