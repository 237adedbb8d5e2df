// The echo history: what recording adds to one echo (on an empty database and on one holding
// a month of echoes), opening the Statistics window on 7 and 30 days at one echo per second,
// and the size of Netvigil.db after a simulated year at one echo per second.

#include "BenchMain.h"

#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "history/StatisticsWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>

namespace {

constexpr qint64 kDayMs = 86400000;
const qint64 kNow = QDateTime::currentMSecsSinceEpoch();

// Fills days of echoes at one a second before `end` (every 50th lost), in batches.
void fill(HistoryDatabase& db, qint64 end, qint64 days) {
    QVector<EchoRecord> batch;
    batch.reserve(86400);
    for (qint64 t = end - days * kDayMs; t < end; t += 1000) {
        const bool lost = (t / 1000) % 50 == 0;
        batch.append({t, QStringLiteral("10.0.0.1"), lost ? 11010u : 0u,
                      std::uint32_t(15 + (t / 1000) % 17), 64});
        if (batch.size() == 86400) {
            db.write(batch, {}, {});
            batch.clear();
        }
    }
    db.write(batch, {}, {});
}

// One database of 30 days for the cases that read.
QTemporaryDir& monthDir() {
    static QTemporaryDir dir;
    static bool made = [] {
        HistoryDatabase db;
        db.open(dir.filePath(HistoryTexts::kFileName));
        fill(db, kNow, 30);
        QVector<EventRecord> events = {{kNow - 30 * kDayMs, LinkEvent::SessionStarted, "10.0.0.1"}};
        for (int d = 1; d < 30; ++d) { // an outage a day
            events.append({kNow - d * kDayMs, LinkEvent::LinkDown, "10.0.0.1"});
            events.append({kNow - d * kDayMs + 120000, LinkEvent::LinkUp, "10.0.0.1"});
        }
        db.write({}, events, {});
        return true;
    }();
    Q_UNUSED(made);
    return dir;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The echo's own cost (recordEcho) and the event loop's once-a-second write of a batch of one
// echo, in microseconds, median and 99th percentile.
void recordingCost(benchmark::State& state, const QString& file) {
    HistoryRecorder recorder(file, {});
    recorder.open();
    std::vector<double> echo, write;
    qint64 t = kNow;
    for (auto _ : state) {
        EchoRecord e{t += 1000, QStringLiteral("10.0.0.1"), 0, 20, 64};
        auto a = std::chrono::steady_clock::now();
        recorder.recordEcho(e);
        auto b = std::chrono::steady_clock::now();
        recorder.flush();
        auto c = std::chrono::steady_clock::now();
        echo.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        write.push_back(std::chrono::duration<double, std::micro>(c - b).count());
    }
    state.counters["echo_median_us"] = percentile(echo, 0.5);
    state.counters["echo_p99_us"] = percentile(echo, 0.99);
    state.counters["write_median_us"] = percentile(write, 0.5);
    state.counters["write_p99_us"] = percentile(write, 0.99);
}

void BM_RecordEcho_EmptyDatabase(benchmark::State& state) {
    QTemporaryDir dir;
    recordingCost(state, dir.filePath(HistoryTexts::kFileName));
}
BENCHMARK(BM_RecordEcho_EmptyDatabase)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_RecordEcho_MonthInDatabase(benchmark::State& state) {
    // A copy, so the month stays as it is for the window's cases.
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    QFile::copy(monthDir().filePath(HistoryTexts::kFileName), file);
    QFile::copy(monthDir().filePath(HistoryTexts::kFileName) + "-wal", file + "-wal");
    recordingCost(state, file);
}
BENCHMARK(BM_RecordEcho_MonthInDatabase)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// From the click to the window showing the range's figures and chart.
void openWindow(benchmark::State& state, StatisticsWindow::Range range) {
    HistoryRecorder recorder(monthDir().filePath(HistoryTexts::kFileName), {});
    recorder.open();
    for (auto _ : state) {
        StatisticsWindow window(recorder);
        window.resize(1200, 700);
        window.show();
        QApplication::processEvents();
        window.setRange(range);
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.statistics().Sent);
    }
}

void BM_OpenStatistics_7Days(benchmark::State& state) {
    openWindow(state, StatisticsWindow::Range::Week);
}
BENCHMARK(BM_OpenStatistics_7Days)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_OpenStatistics_30Days(benchmark::State& state) {
    openWindow(state, StatisticsWindow::Range::Month);
}
BENCHMARK(BM_OpenStatistics_30Days)->Iterations(5)->Unit(benchmark::kMillisecond);

// A year at one echo a second with the default keep_days=90: the raw rows of the last 90 days
// (older ones were pruned, and SQLite reuses their pages) and the minute figures of all 365.
void BM_DatabaseSizeAfterAYear(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString file = dir.filePath(HistoryTexts::kFileName);
        HistoryDatabase db;
        db.open(file);
        fill(db, kNow, 90);
        QSqlQuery q(db.connection());
        q.exec("BEGIN");
        q.prepare("INSERT INTO minutes VALUES(?, 60, 59, 15, 31, 1357, 32000)");
        const qint64 firstRaw = (kNow - 90 * kDayMs) / 60000;
        for (qint64 m = firstRaw - 275 * 1440; m < firstRaw; ++m) {
            q.bindValue(0, m);
            q.exec();
        }
        q.exec("COMMIT");
        q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        state.counters["raw_rows"] = double(90 * 86400);
        state.counters["db_MB"] = double(QFileInfo(file).size()) / 1e6;
    }
}
BENCHMARK(BM_DatabaseSizeAfterAYear)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

NV_GUI_BENCHMARK_MAIN()
