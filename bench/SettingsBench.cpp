// The settings file, in this process, wall time: load and save with many recipients, reading
// fields one by one against the one-pass reader (its peer), the password scrambling, and a
// 10 MB file of junk refused. A regression: any case's CPU time above twice today's
// (bench/README.md).
#include "settings/MyCript.h"
#include "settings/MyUtils.h"
#include "settings/SettingsError.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

SettingsRecord recordWith(int recipients) {
    SettingsRecord r;
    for (auto& t : r.texts)
        t = QStringLiteral("value");
    for (int k = 0; k < recipients; ++k)
        r.recipients.append({QStringLiteral("35988%1").arg(k, 6, 10, QChar('0')), k % 2 == 0});
    r.pass = QStringLiteral("a password of some length");
    return r;
}

void BM_SaveSettings(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Netvigil.ini");
    const SettingsRecord r = recordWith(int(state.range(0)));
    for (auto _ : state)
        SettingsFile::save(path, r);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveSettings)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_LoadSettings(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Netvigil.ini");
    SettingsFile::save(path, recordWith(int(state.range(0))));
    for (auto _ : state) {
        SettingsRecord r;
        SettingsFile::load(path, r);
        benchmark::DoNotOptimize(r.recipients.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadSettings)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Every field of a line of n fields: GetField rescans from the start for each one.
QString lineOf(int fields) {
    QString line;
    for (int k = 0; k < fields; ++k)
        line += QStringLiteral("35988%1^").arg(k, 6, 10, QChar('0'));
    return line;
}

void BM_AllFieldsGetField(benchmark::State& state) {
    const QString line = lineOf(int(state.range(0)));
    for (auto _ : state)
        for (int i = 1; i <= state.range(0); ++i)
            benchmark::DoNotOptimize(MyUtils::GetField(line, i, 1, u'^'));
}
BENCHMARK(BM_AllFieldsGetField)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_AllFieldsSeparatedLine(benchmark::State& state) {
    const QString line = lineOf(int(state.range(0)));
    for (auto _ : state) {
        const MyUtils::SeparatedLine split(line, u'^');
        for (int i = 1; i <= state.range(0); ++i)
            benchmark::DoNotOptimize(split.field(i));
    }
}
BENCHMARK(BM_AllFieldsSeparatedLine)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_ScrambleRoundTrip(benchmark::State& state) {
    const QString password(int(state.range(0)), u'p');
    for (auto _ : state)
        benchmark::DoNotOptimize(UnscramblePassword(ScramblePassword(password)));
}
BENCHMARK(BM_ScrambleRoundTrip)->Arg(12)->Arg(255);

// A 10 MB file that is not a settings file: the time to refuse it.
void BM_LoadTenMegabytesOfJunk(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Netvigil.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(10 * 1024 * 1024, 'A'));
    f.close();
    for (auto _ : state) {
        SettingsRecord r;
        try {
            SettingsFile::load(path, r);
        } catch (const SettingsError&) {
        }
    }
}
BENCHMARK(BM_LoadTenMegabytesOfJunk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
