// The SMS alert and the attachment path against a real server (aiosmtpd on 127.0.0.1), side
// by side with swaks sending the same messages, in one run:
//   BM_SmsAlertTenNumbers   our alert to 10 numbers, in this process: from the trigger to the
//                           last result line (wall)
//   BM_SwaksTenMessages     swaks sending the same 10 messages one after the other (wall)
//   BM_AttachOurs/<MB>      OpenSession + DeliverMail with one attached file of <MB> (0: none)
//   BM_AttachSwaks/<MB>     swaks --attach with the same file
// Each attachment case runs as a fresh process (ours: this program with --attach-child) and is
// measured from outside the same way for both sides (wait4): wall, user+system CPU (cpu_s) and
// the whole process's peak resident set (peak_rss_kB, its VmHWM), five rounds, min/median/max.
// After them: our alert to 10 numbers as a whole process (--alert-child) against swaks' ten
// processes, rounds alternated (--rounds=R, default 5), wall and CPU, start-up included on both.
// A regression: our peak at 20 MB more than 2 MB above our peak with no file (the file must
// stream, never sit in memory), our alert slower than swaks' ten processes, or any of our
// figures above 1.5 times today's (bench/README.md).
#include "MeasuredProcess.h"
#include "SmsAlertRun.h"
#include "fixtures/AiosmtpdServer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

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

// One attachment case of either side, each run a fresh process measured from outside: its wall
// time, its user+system CPU and its whole-process peak resident set (maxrss).
void attachCase(benchmark::State& state, const std::function<QStringList(quint16, QString)>& argv) {
    AiosmtpdServer& server = Server(true);
    const int megabytes = int(state.range(0));
    const QString path = megabytes > 0 ? AttachmentOf(megabytes) : QString();
    for (auto _ : state) {
        const benchproc::Figures f = benchproc::run(argv(server.port(), path));
        if (!f.ok) {
            state.SkipWithError(qPrintable(f.error));
            return;
        }
        state.SetIterationTime(f.wallS);
        state.counters["peak_rss_kB"] = double(f.maxRssKb);
        state.counters["cpu_s"] = f.cpuS();
    }
}

void BM_AttachOurs(benchmark::State& state) {
    attachCase(state, [](quint16 port, const QString& path) {
        return QStringList{benchproc::self(), QStringLiteral("--attach-child=%1").arg(port),
                           QStringLiteral("--file=") + path};
    });
}

void BM_AttachSwaks(benchmark::State& state) {
    attachCase(state, [](quint16 port, const QString& path) {
        QStringList args{
            "swaks",     "--server",          "127.0.0.1", "--port",         QString::number(port),
            "--from",    "bench@example.net", "--to",      "to@example.net", "--body",
            "One file.", "--silent",          "3"};
        if (!path.isEmpty())
            args << "--attach"
                 << "@" + path;
        return args;
    });
}

// Five rounds of each case (run with --benchmark_enable_random_interleaving=true to mix the
// two sides' rounds); min, median and max.
void attachCases(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1)->Arg(5)->Arg(20)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics(
        "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_AttachOurs)->Apply(attachCases);
BENCHMARK(BM_AttachSwaks)->Apply(attachCases);

// The child of BM_AttachOurs: OpenSession + DeliverMail (with the file, when given) to the
// server on 127.0.0.1 and the given port, then Quit; exit status 0 when all three succeeded.
int attachChild(quint16 port, const QString& path) {
    TSmtpClient client;
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetPort(QString::number(port));
    client.SetFromName(QStringLiteral("bench@example.net"));
    client.SetRcptName({QStringLiteral("to@example.net")});
    client.SetHdrTo(QStringLiteral("to@example.net"));
    client.SetMailMessage({QStringLiteral("One file.")});
    if (!path.isEmpty())
        client.SetEmailFiles({path});
    QList<quint16> codes;
    client.OnRequestDone = [&](TSmtpClientBase* c, TSmtpRequest rq, quint16 code) {
        codes << code;
        if (rq == smtpOpenSession && code == 0)
            c->DeliverMail();
        else if (rq != smtpQuit)
            c->Quit();
    };
    client.OpenSession();
    if (!Pump([&] { return codes.size() == 3; }))
        return 2;
    return codes == QList<quint16>{0, 0, 0} ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strncmp(argv[1], "--attach-child=", 15) == 0 &&
        std::strncmp(argv[2], "--file=", 7) == 0)
        return attachChild(quint16(std::atoi(argv[1] + 15)), QString::fromLocal8Bit(argv[2] + 7));
    if (argc == 2 && std::strncmp(argv[1], "--alert-child=", 14) == 0) {
        QString error;
        const bool sent = RunAlert(QStringLiteral("127.0.0.1"), quint16(std::atoi(argv[1] + 14)),
                                   AlertSettings(), &error)
                              .has_value();
        return sent ? 0 : 1;
    }
    int rounds = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    const quint16 port = Server(false).port();
    CompareWholeProcesses(
        "SMS alert to 10 numbers, plain SMTP, whole processes",
        {benchproc::self(), QStringLiteral("--alert-child=%1").arg(port)},
        SwaksTenCommand(QStringLiteral("127.0.0.1"), port, {"--protocol", "SMTP"}), rounds);
    return 0;
}
