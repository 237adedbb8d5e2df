// The SMS alert and the attachment path against a real server (aiosmtpd on 127.0.0.1), side
// by side with swaks sending the same messages, in one run:
//   BM_SmsAlertTenNumbers   our alert to 10 numbers: from the trigger to the last result line
//   BM_SwaksTenMessages     swaks sending the same 10 messages one after the other
//   BM_AttachOurs/<MB>      OpenSession + DeliverMail with one attached file; peak RSS growth
//   BM_AttachSwaks/<MB>     swaks --attach with the same file
#include "SmsAlertRun.h"
#include "fixtures/AiosmtpdServer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

namespace {

using namespace benchsms;

AiosmtpdServer& Server(bool discard) {
    static AiosmtpdServer keeping;
    static AiosmtpdServer discarding({QStringLiteral("--discard")});
    AiosmtpdServer& s = discard ? discarding : keeping;
    if (s.port() == 0 && !s.start())
        qFatal("%s", qPrintable(s.error()));
    return s;
}

void BM_SmsAlertTenNumbers(benchmark::State& state) {
    AiosmtpdServer& server = Server(false);
    for (auto _ : state) {
        QString error;
        const auto seconds =
            RunAlert(QStringLiteral("127.0.0.1"), server.port(), AlertSettings(), &error);
        if (!seconds) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(BM_SmsAlertTenNumbers)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SwaksTenMessages(benchmark::State& state) {
    AiosmtpdServer& server = Server(false);
    for (auto _ : state) {
        const auto seconds =
            RunSwaksTen(QStringLiteral("127.0.0.1"), server.port(), {"--protocol", "SMTP"});
        if (!seconds) {
            state.SkipWithError("swaks failed");
            return;
        }
        state.SetIterationTime(*seconds);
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
