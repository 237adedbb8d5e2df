// An alert to 10 numbers over STARTTLS with a login against aiosmtpd (127.0.0.1, a test
// authority's certificate), side by side in one run with swaks sending the same 10 messages
// with --tls --auth:
//   BM_SmsAlertStartTlsAuth   our alert: from the trigger to the last result line
//   BM_SwaksStartTlsAuth      swaks, one process per message, one after the other
// Both log in with AUTH PLAIN (the only mechanism the server offers here). Wall time of the ten
// messages, five rounds each. After them, the same as whole processes (ours --alert-child), rounds
// alternated (--rounds=R, default 5), wall and CPU, start-up included on both sides. A regression:
// our alert slower than swaks' ten processes, or above twice today's (bench/README.md).
#include "SmsAlertRun.h"

#include "fixtures/AiosmtpdServer.h"
#include "fixtures/TestCertificates.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

namespace {

using namespace benchsms;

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

void BM_SmsAlertStartTlsAuth(benchmark::State& state) {
    AiosmtpdServer& server = Server();
    AlertSettings settings;
    settings.security = SmtpSecurity::StartTls;
    settings.user = kUser;
    settings.password = kPassword;
    settings.caFile = Certs().caFile();
    for (auto _ : state) {
        QString error;
        const auto seconds = RunAlert(QStringLiteral("localhost"), server.port(), settings, &error);
        if (!seconds) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(BM_SmsAlertStartTlsAuth)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SwaksStartTlsAuth(benchmark::State& state) {
    AiosmtpdServer& server = Server();
    for (auto _ : state) {
        const auto seconds = RunSwaksTen(
            QStringLiteral("localhost"), server.port(),
            {"--tls", "--auth", "PLAIN", "--auth-user", kUser, "--auth-password", kPassword});
        if (!seconds) {
            state.SkipWithError("swaks failed");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(BM_SwaksStartTlsAuth)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strncmp(argv[1], "--alert-child=", 14) == 0 &&
        std::strncmp(argv[2], "--ca=", 5) == 0) {
        AlertSettings settings;
        settings.security = SmtpSecurity::StartTls;
        settings.user = kUser;
        settings.password = kPassword;
        settings.caFile = QString::fromLocal8Bit(argv[2] + 5);
        QString error;
        const bool sent = RunAlert(QStringLiteral("localhost"), quint16(std::atoi(argv[1] + 14)),
                                   settings, &error)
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
    const quint16 port = Server().port();
    CompareWholeProcesses("SMS alert to 10 numbers, STARTTLS + AUTH PLAIN, whole processes",
                          {benchproc::self(), QStringLiteral("--alert-child=%1").arg(port),
                           QStringLiteral("--ca=") + Certs().caFile()},
                          SwaksTenCommand(QStringLiteral("localhost"), port,
                                          {"--tls", "--auth", "PLAIN", "--auth-user", kUser,
                                           "--auth-password", kPassword}),
                          rounds);
    return 0;
}
