// The status page on the metrics address, in this process, against SQLite on a temporary
// directory holding 30 days of one echo every 2 s (1.3 M echoes, every 50th lost, an outage
// a day):
//   BM_RenderPage/<range>   "/" with the chart over 1 h, 24 h, 7 d or 30 d, the first time: the
//                           four windows' figures, the chart's columns, the events, the HTML
//                           and SVG; the page's size in bytes as a counter (goal: under 300 ms
//                           on 30 days)
//   BM_RefreshPage/<range>  the same page again (the browser's reload): the chart's columns
//                           slide forward instead of being read again
//   BM_ApiStatus            "/api/status" (the last hour's loss, 24 hours' availability)
// A regression: any case slower than twice today's (bench/README.md), or the page larger
// than 150 kB.

#include "BenchMain.h"

#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "metrics/StatusEndpoints.h"
#include "monitor/HistoryStatusSource.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <memory>

namespace {

constexpr qint64 kDayMs = 86400000;
constexpr qint64 kIntervalS = 2;
const qint64 kNow = QDateTime::currentMSecsSinceEpoch();
const QString kTarget = QStringLiteral("10.0.0.1");

class Watching : public LinkStateView {
public:
    QVector<TargetStatus> targets() const override {
        return {{kTarget, TargetStatus::State::Up, kNow - 3600000, 15.0, {}}};
    }
};

QTemporaryDir& monthDir() {
    static QTemporaryDir dir;
    static bool made = [] {
        HistoryDatabase db;
        db.open(dir.filePath(HistoryTexts::kFileName));
        const qint64 perDay = 86400 / kIntervalS;
        QVector<EchoRecord> batch;
        qint64 n = 0;
        for (qint64 t = kNow - 30 * kDayMs; t < kNow; t += kIntervalS * 1000, ++n) {
            const bool lost = n % 50 == 0;
            batch.append({t, kTarget, lost ? 11010u : 0u, std::uint32_t(15000 + n % 17 * 300), 64});
            if (batch.size() == perDay) {
                db.write(batch, {}, {});
                batch.clear();
            }
        }
        db.write(batch, {}, {});
        QVector<EventRecord> events = {{kNow - 30 * kDayMs, LinkEvent::SessionStarted, kTarget}};
        for (int d = 1; d < 30; ++d) {
            events.append({kNow - d * kDayMs, LinkEvent::LinkDown, kTarget});
            events.append({kNow - d * kDayMs + 120000, LinkEvent::LinkUp, kTarget});
        }
        db.write({}, events, {});
        return true;
    }();
    Q_UNUSED(made);
    return dir;
}

void serve(benchmark::State& state, const QByteArray& path, const QByteArray& query,
           bool fresh = true) {
    HistoryRecorder recorder(monthDir().filePath(HistoryTexts::kFileName), {});
    recorder.open();
    Watching watching;
    auto source = std::make_unique<HistoryStatusSource>();
    source->setSnapshot(StatusSnapshot::of(watching, &recorder));
    HttpRequest request;
    request.Method = "GET";
    request.Path = path;
    request.Query = query;
    if (!fresh)
        StatusEndpoints(*source).answer(request);
    qsizetype size = 0;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            source = std::make_unique<HistoryStatusSource>();
            source->setSnapshot(StatusSnapshot::of(watching, &recorder));
            state.ResumeTiming();
        }
        StatusEndpoints endpoints(*source);
        const std::optional<HttpAnswer> a = endpoints.answer(request);
        if (!a || a->Status != 200)
            state.SkipWithError("no page");
        size = a ? a->Body.size() : 0;
        benchmark::DoNotOptimize(size);
    }
    state.counters["bytes"] = double(size);
}

const char* const kRanges[] = {"range=1h", "range=24h", "range=7d", "range=30d"};

void BM_RenderPage(benchmark::State& state) {
    serve(state, "/", kRanges[state.range(0)]);
}
BENCHMARK(BM_RenderPage)->DenseRange(0, 3)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_RefreshPage(benchmark::State& state) {
    serve(state, "/", kRanges[state.range(0)], false);
}
BENCHMARK(BM_RefreshPage)->DenseRange(0, 3)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ApiStatus(benchmark::State& state) {
    serve(state, "/api/status", {});
}
BENCHMARK(BM_ApiStatus)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

NV_CORE_BENCHMARK_MAIN()
