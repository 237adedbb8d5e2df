// An alert to 10 numbers through the GSM modem path, against the modem on a pseudo-terminal
// (tests/fixtures/fake_modem.py), from the send to the last number's result (wall):
//   BM_ModemTenNumbers/0   text mode (GSM-alphabet text)
//   BM_ModemTenNumbers/1   PDU mode (UCS-2 text)
// The fake answers at once, so this is the cost of the dialogue on our side: opening the port,
// the 7 set-up commands and one AT+CMGS per number. A real modem adds its network's seconds
// per message; a regression here is any figure above 1.5 times today's (bench/README.md).
#include "BenchMain.h"
#include "alert/GsmModem.h"
#include "fixtures/FakeModem.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

namespace {

void BM_ModemTenNumbers(benchmark::State& state) {
    FakeModem fake;
    if (!fake.start()) {
        state.SkipWithError(qPrintable(fake.error()));
        return;
    }
    GsmModem modem;
    ModemSettings settings;
    settings.device = fake.device();
    modem.setSettings(settings);
    QStringList numbers;
    for (int i = 0; i < 10; ++i)
        numbers.append(QStringLiteral("3598812345%1").arg(i, 2, 10, QLatin1Char('0')));
    const QString text = state.range(0) == 0
                             ? QStringLiteral("OT: office  Link DOWN to 10.0.0.1 at 12:00:05")
                             : QStringLiteral("OT: офис  Link DOWN to 10.0.0.1 at 12:00:05");
    for (auto _ : state) {
        QEventLoop loop;
        int sent = 0;
        const auto connection = QObject::connect(&modem, &GsmModem::finished, &loop,
                                                 [&](const QList<GsmModem::Outcome>& outcomes) {
                                                     for (const GsmModem::Outcome& o : outcomes)
                                                         sent += o.sent ? 1 : 0;
                                                     loop.quit();
                                                 });
        QElapsedTimer clock;
        clock.start();
        modem.send(numbers, text);
        loop.exec();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        QObject::disconnect(connection);
        if (sent != numbers.size()) {
            state.SkipWithError("not every number was sent");
            return;
        }
    }
}
BENCHMARK(BM_ModemTenNumbers)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

NV_CORE_BENCHMARK_MAIN();
