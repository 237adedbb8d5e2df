// The SMS alert and the attachment path against a real server (aiosmtpd on 127.0.0.1), side
// by side with swaks sending the same messages, in one run:
//   BM_SmsAlertTenNumbers   our alert to 10 numbers: from the trigger to the last result line
//   BM_SwaksTenMessages     swaks sending the same 10 messages one after the other
//   BM_AttachOurs/<MB>      OpenSession + DeliverMail with one attached file; peak RSS growth
//   BM_AttachSwaks/<MB>     swaks --attach with the same file
#include "BuildConfig.h"
#include "fixtures/AiosmtpdServer.h"
#include "smtp/SmsAlert.h"
#include "smtp/SmsAlertHost.h"
#include "smtp/SmtpClient.h"
#include "smtp/SmtpClientMailer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

namespace {

constexpr int kNumbers = 10;

AiosmtpdServer& Server(bool discard) {
    static AiosmtpdServer keeping;
    static AiosmtpdServer discarding({QStringLiteral("--discard")});
    AiosmtpdServer& s = discard ? discarding : keeping;
    if (s.port() == 0 && !s.start())
        qFatal("%s", qPrintable(s.error()));
    return s;
}

// Runs the event loop until done() holds; sleeps between events (no spinning, which would
// take the CPU from the server on the same machine).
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
    QString SmtpHost() const override { return QStringLiteral("127.0.0.1"); }
    QString SmtpPort() const override { return QString::number(Port); }
    void ReportSmsResult(const QString& text) override { Results << text; }
    void Beep() override {}
};

void BM_SmsAlertTenNumbers(benchmark::State& state) {
    AiosmtpdServer& server = Server(false);
    for (auto _ : state) {
        QStringList smsList;
        QString smsText;
        qint32 errors = 0;
        BenchHost host;
        host.Port = server.port();
        TSmtpClient client;
        SmtpClientMailer mailer(client);
        SmsAlert alert({smsList, smsText, errors}, host, mailer);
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
            state.SkipWithError("a number was not sent");
            return;
        }
    }
}
BENCHMARK(BM_SmsAlertTenNumbers)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

bool RunSwaks(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("swaks"), args);
    p.closeWriteChannel(); // swaks asks on standard input for anything left open
    if (!p.waitForFinished(600000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_SwaksTenMessages(benchmark::State& state) {
    AiosmtpdServer& server = Server(false);
    const QString body = QStringLiteral("OT: Office  Link DOWN to 10.0.0.1");
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kNumbers; ++i) {
            const QString to = Number(i) + QLatin1Char('@') + BuildConfig::kSmsGatewayDomain;
            const QString data = QStringLiteral("To: %1\nMime-Version: 1.0\nContent-Type: "
                                                "text/plain; charset=\"iso-8859-1\"\n\n%2\n")
                                     .arg(to, body);
            if (!RunSwaks({"--server", "127.0.0.1", "--port", QString::number(server.port()),
                           "--protocol", "SMTP", "--from", "<>", "--to", to, "--data", data,
                           "--silent", "3"})) {
                state.SkipWithError("swaks failed");
                return;
            }
        }
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_SwaksTenMessages)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Peak resident set of this process since the last reset, in kB.
long PeakKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}
long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}
void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

QString AttachmentOf(int megabytes) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("attach%1.bin").arg(megabytes));
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        QRandomGenerator rng(megabytes);
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < megabytes; ++i) {
            rng.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
    }
    return path;
}

void BM_AttachOurs(benchmark::State& state) {
    AiosmtpdServer& server = Server(true);
    const QString path = AttachmentOf(int(state.range(0)));
    long growth = 0;
    for (auto _ : state) {
        TSmtpClient client;
        client.SetHost(QStringLiteral("127.0.0.1"));
        client.SetPort(QString::number(server.port()));
        client.SetFromName(QStringLiteral("bench@example.net"));
        client.SetRcptName({QStringLiteral("to@example.net")});
        client.SetHdrTo(QStringLiteral("to@example.net"));
        client.SetMailMessage({QStringLiteral("One file.")});
        client.SetEmailFiles({path});
        QList<quint16> codes;
        client.OnRequestDone = [&](TSmtpClientBase* c, TSmtpRequest rq, quint16 code) {
            codes << code;
            if (rq == smtpOpenSession && code == 0)
                c->DeliverMail();
            else if (rq != smtpQuit)
                c->Quit();
        };
        const long before = ResidentKb();
        ResetPeak();
        QElapsedTimer t;
        t.start();
        client.OpenSession();
        if (!Pump([&] { return codes.size() == 3; })) {
            state.SkipWithError("the exchange did not finish");
            return;
        }
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        growth = std::max(growth, PeakKb() - before);
        if (codes != QList<quint16>{0, 0, 0}) {
            state.SkipWithError("the exchange failed");
            return;
        }
    }
    state.counters["peak_rss_growth_kB"] = double(growth);
}
BENCHMARK(BM_AttachOurs)
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_AttachSwaks(benchmark::State& state) {
    AiosmtpdServer& server = Server(true);
    const QString path = AttachmentOf(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!RunSwaks({"--server", "127.0.0.1", "--port", QString::number(server.port()), "--from",
                       "bench@example.net", "--to", "to@example.net", "--body", "One file.",
                       "--attach", "@" + path, "--silent", "3"})) {
            state.SkipWithError("swaks failed");
            return;
        }
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_AttachSwaks)
    ->Arg(1)
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

NV_CORE_BENCHMARK_MAIN()
