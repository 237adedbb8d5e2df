// The client's memory while it sends a long message: a bounded amount is in flight at a
// time, so the resident set must not grow with the number of body lines. Sends to a real server
// (aiosmtpd on 127.0.0.1, in its own process) and samples this process's resident set every 500
// lines (rss_growth_kB over the resident set before the send; the message's own lines are made
// before it), and the lines sent a second. Run a case alone (--benchmark_filter) for its growth:
// an earlier, longer case leaves freed pages resident. No peer (swaks reads a whole message
// into memory: bench_sms_alert compares the two on attachments). A regression: growth at
// 100,000 lines above 2 MB (it grows with the message), or lines_per_s below half of today's.
#include "fixtures/AiosmtpdServer.h"
#include "smtp/SmtpClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <unistd.h>

namespace {

long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

AiosmtpdServer& Server() {
    static AiosmtpdServer server;
    static const bool started = server.start();
    if (!started)
        qFatal("%s", qPrintable(server.error()));
    return server;
}

// One exchange (Connect ... Quit); returns false on any failure.
bool SendOnce(TSmtpClient& client, long& peakKb) {
    bool failed = false;
    bool finished = false;
    int lines = 0;
    client.OnDisplay = [&](TSmtpClientBase*, const QString&) {
        if (++lines % 500 == 0)
            peakKb = std::max(peakKb, ResidentKb());
    };
    client.OnRequestDone = [&](TSmtpClientBase* c, TSmtpRequest rq, quint16 code) {
        if (code != 0 && rq != smtpQuit) {
            failed = true;
            c->Quit();
            return;
        }
        switch (rq) {
        case smtpConnect:
            c->Helo();
            break;
        case smtpHelo:
            c->MailFrom();
            break;
        case smtpMailFrom:
            c->RcptTo();
            break;
        case smtpRcptTo:
            c->Data();
            break;
        case smtpData:
            c->Quit();
            break;
        default:
            finished = true;
            break;
        }
    };
    client.Connect();
    QDeadlineTimer deadline(300000);
    while (!finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return finished && !failed;
}

void BM_SmtpSendLongMessage(benchmark::State& state) {
    const int lineCount = int(state.range(0));
    TSmtpClient client;
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetPort(QString::number(Server().port()));
    client.SetRcptName({QStringLiteral("bench@example.net")});
    QStringList body;
    body.reserve(lineCount);
    for (int i = 0; i < lineCount; ++i)
        body.append(
            QStringLiteral("Line %1 of the benchmark message, some seventy characters long.")
                .arg(i));
    client.SetMailMessage(body);

    long growthKb = 0;
    double seconds = 0;
    for (auto _ : state) {
        const long before = ResidentKb();
        long peak = before;
        QElapsedTimer t;
        t.start();
        if (!SendOnce(client, peak)) {
            state.SkipWithError("the exchange failed");
            return;
        }
        seconds += t.nsecsElapsed() / 1e9;
        growthKb = std::max(growthKb, peak - before);
    }
    state.counters["rss_growth_kB"] = double(growthKb);
    state.counters["rss_kB"] = double(ResidentKb());
    state.counters["lines_per_s"] =
        benchmark::Counter(double(lineCount) * double(state.iterations()) / seconds);
}
BENCHMARK(BM_SmtpSendLongMessage)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

NV_CORE_BENCHMARK_MAIN()
