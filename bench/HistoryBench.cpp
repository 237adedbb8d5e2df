// The echo history, in this process (an offscreen window), against SQLite on a temporary
// directory:
//   BM_RecordEcho_*          what recording adds to one echo: recordEcho, and a reader's flush()
//                            (the write on the writer's thread, waited for), on an empty database
//                            and on one holding a month at the busiest schedule (an echo every
//                            2 s); median and p99, us
//   BM_OpenStatistics_30Days from the click to the window showing that month
//   BM_StatisticsRange_7Days choosing 7 days in the open window
//   BM_StatisticsFollow_30Days a once-a-second write while the window follows the month
//   BM_ChartColumns_30Days   the chart's columns of the month alone (from the minute summaries)
//   BM_ChartColumnsRaw_30Days the same read from the raw echoes, as before the summaries
//   BM_OpenDatabase_30Days   opening the month's file (its quick_check is most of it)
//   BM_MigrateToSummaries_30Days opening the same month in a file of the previous schema: the
//                            schema step that builds the summaries from its echoes, in one
//                            transaction (less BM_OpenDatabase_30Days: the step alone)
//   BM_DatabaseSizeAfterAYear/<s>  Netvigil.db after a year with an echo every <s> seconds: the
//                            fastest schedule the start check allows (2) and the default (60)
//   BM_TargetYearBytes/<ms>/<days>  one target's year: raw echoes (kept <days>) and summaries
//                            (two weeks of minutes, hours before) apart, at an echo every 2 s and
//                            at 5 a second (fast mode, keep_days_fast)
//   BM_SmokePingRrdBytes     SmokePing's RRD file for one target with its default step and RRAs
//                            (made by rrdtool; skipped when it is not installed)
// A regression: the echo's or the write's median above twice today's (bench/README.md), the
// window on 30 days slower than twice today's, the schema step above a second a month, or
// the year's file larger than today's by a tenth (the schema or the minute summaries grew), or
// a target-year's summaries above SmokePing's RRD.

#include "BenchMain.h"

#include "history/ChartColumns.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "history/RoundTripChart.h"
#include "history/RoundTripHistogram.h"
#include "history/StatisticsWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>

namespace {

constexpr qint64 kDayMs = 86400000;
const qint64 kNow = QDateTime::currentMSecsSinceEpoch();

// The busiest schedule the start check allows: an echo every 2 s.
constexpr qint64 kBusiestIntervalS = 2;

// Fills days of echoes, one every intervalS seconds, before `end` (every 50th lost), in
// batches of a day.
void fill(HistoryDatabase& db, qint64 end, qint64 days, qint64 intervalS) {
    const qint64 perDay = 86400 / intervalS;
    QVector<EchoRecord> batch;
    batch.reserve(perDay);
    qint64 n = 0;
    for (qint64 t = end - days * kDayMs; t < end; t += intervalS * 1000, ++n) {
        const bool lost = n % 50 == 0;
        batch.append(
            {t, QStringLiteral("10.0.0.1"), lost ? 11010u : 0u, std::uint32_t(15 + n % 17), 64});
        if (batch.size() == perDay) {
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
        fill(db, kNow, 30, kBusiestIntervalS);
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

// The writer opens the file on its own thread: the cases start once it has.
void openAndWait(HistoryRecorder& recorder) {
    QEventLoop loop;
    QObject::connect(&recorder, &HistoryRecorder::Opened, &loop, &QEventLoop::quit);
    QObject::connect(&recorder, &HistoryRecorder::Problem, &loop, &QEventLoop::quit);
    recorder.open();
    loop.exec();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The echo's own cost (recordEcho) and a reader's flush() of a batch of one echo: with the
// writer idle it writes on the writer's thread before it returns (one transaction and its
// sync), in microseconds, median and 99th percentile. The once-a-second hand-over of the
// timer does not wait for the write.
void recordingCost(benchmark::State& state, const QString& file) {
    HistoryRecorder recorder(file, {});
    openAndWait(recorder);
    while (recorder.pruning()) // the open's prune
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::vector<double> echo, write;
    qint64 t = kNow;
    for (auto _ : state) {
        EchoRecord e{t += kBusiestIntervalS * 1000, QStringLiteral("10.0.0.1"), 0, 20, 64};
        auto a = std::chrono::steady_clock::now();
        recorder.recordEcho(e);
        auto b = std::chrono::steady_clock::now();
        recorder.flush();
        auto c = std::chrono::steady_clock::now();
        recorder.flushAndWait(); // its Flushed
        echo.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        write.push_back(std::chrono::duration<double, std::micro>(c - b).count());
    }
    state.counters["echo_median_us"] = percentile(echo, 0.5);
    state.counters["echo_p99_us"] = percentile(echo, 0.99);
    state.counters["flush_median_us"] = percentile(write, 0.5);
    state.counters["flush_p99_us"] = percentile(write, 0.99);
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

// From the click to the window showing the month's figures and chart (a month at 2 s): the
// tray's "Statistics" shows the window and reloads it, which opens on the range holding the
// data (the session, 30 days here).
void BM_OpenStatistics_30Days(benchmark::State& state) {
    HistoryRecorder recorder(monthDir().filePath(HistoryTexts::kFileName), {});
    openAndWait(recorder);
    for (auto _ : state) {
        StatisticsWindow window(recorder);
        window.resize(1200, 700);
        window.show();
        window.reload();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.statistics().Sent);
        state.counters["columns"] = double(window.chart()->data().Columns.size());
        state.counters["sent"] = double(window.statistics().Sent);
    }
}
BENCHMARK(BM_OpenStatistics_30Days)->Iterations(5)->Unit(benchmark::kMillisecond);

// Choosing "7 days" in the open window.
void BM_StatisticsRange_7Days(benchmark::State& state) {
    HistoryRecorder recorder(monthDir().filePath(HistoryTexts::kFileName), {});
    openAndWait(recorder);
    StatisticsWindow window(recorder);
    window.resize(1200, 700);
    window.show();
    window.reload();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        window.setRange(StatisticsWindow::Range::Day);
        QApplication::processEvents();
        state.ResumeTiming();
        window.setRange(StatisticsWindow::Range::Week);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_StatisticsRange_7Days)->Iterations(5)->Unit(benchmark::kMillisecond);

// What the open window adds to each once-a-second write while it follows 30 days: the write
// itself, then the figures and the newest column read again.
void BM_StatisticsFollow_30Days(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    QFile::copy(monthDir().filePath(HistoryTexts::kFileName), file);
    QFile::copy(monthDir().filePath(HistoryTexts::kFileName) + "-wal", file + "-wal");
    HistoryRecorder recorder(file, {});
    openAndWait(recorder);
    StatisticsWindow window(recorder);
    window.resize(1200, 700);
    window.show();
    window.reload();
    window.setRange(StatisticsWindow::Range::Month);
    QApplication::processEvents();
    qint64 t = kNow;
    for (auto _ : state) {
        recorder.recordEcho({t += kBusiestIntervalS * 1000, QStringLiteral("10.0.0.1"), 0, 20, 64});
        recorder.flushAndWait(); // the window follows from its Flushed signal
    }
}
BENCHMARK(BM_StatisticsFollow_30Days)->Iterations(50)->Unit(benchmark::kMillisecond);

// The chart's columns alone: the month into 1200 columns.
void chartColumns(benchmark::State& state, ChartColumns::Source source) {
    HistoryRecorder recorder(monthDir().filePath(HistoryTexts::kFileName), {});
    openAndWait(recorder);
    for (auto _ : state) {
        const ChartColumns c =
            ChartColumns::load(recorder.database().connection(), QStringLiteral("10.0.0.1"),
                               kNow - 30 * kDayMs, kNow, 1200, 0, nullptr, source);
        benchmark::DoNotOptimize(c.Columns.size());
    }
}

void BM_ChartColumns_30Days(benchmark::State& state) {
    chartColumns(state, ChartColumns::Source::Automatic);
}
BENCHMARK(BM_ChartColumns_30Days)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ChartColumnsRaw_30Days(benchmark::State& state) {
    chartColumns(state, ChartColumns::Source::Echoes);
}
BENCHMARK(BM_ChartColumnsRaw_30Days)->Iterations(5)->Unit(benchmark::kMillisecond);

// Opening the month's file, closed (its log folded in), each time from a fresh copy.
void openCopies(benchmark::State& state, const QString& original) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString file = dir.filePath(HistoryTexts::kFileName);
        QFile::copy(original, file);
        state.ResumeTiming();
        HistoryDatabase db;
        const QString error = db.open(file);
        if (!error.isEmpty()) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        state.PauseTiming();
        db.close();
        state.ResumeTiming();
    }
}

QString closedMonth() {
    static QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    if (!QFile::exists(file)) {
        HistoryDatabase db;
        db.open(monthDir().filePath(HistoryTexts::kFileName));
        QSqlQuery(db.connection()).exec(QStringLiteral("VACUUM INTO '%1'").arg(file));
    }
    return file;
}

void BM_OpenDatabase_30Days(benchmark::State& state) {
    openCopies(state, closedMonth());
}
BENCHMARK(BM_OpenDatabase_30Days)->Iterations(5)->Unit(benchmark::kMillisecond);

// The month in the previous schema: per-minute figures of every target, no summaries.
QString previousSchemaMonth() {
    static QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    if (QFile::exists(file))
        return file;
    {
        HistoryDatabase db;
        db.open(monthDir().filePath(HistoryTexts::kFileName));
        QSqlQuery(db.connection()).exec(QStringLiteral("VACUUM INTO '%1'").arg(file));
    }
    QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "previous");
    old.setDatabaseName(file);
    old.open();
    QSqlQuery q(old);
    for (const char* sql :
         {"CREATE TABLE minutes(minute INTEGER PRIMARY KEY, sent INTEGER NOT NULL,"
          " received INTEGER NOT NULL, rtt_min INTEGER, rtt_max INTEGER,"
          " rtt_sum INTEGER NOT NULL, rtt_sum2 INTEGER NOT NULL)",
          "INSERT INTO minutes SELECT minute, sum(sent), sum(received), min(rtt_min),"
          " max(rtt_max), sum(rtt_sum), sum(rtt_sum2) FROM summaries GROUP BY minute",
          "DROP TABLE summaries", "DROP INDEX echoes_target",
          "ALTER TABLE events DROP COLUMN reason", "PRAGMA user_version = 4", "VACUUM"})
        q.exec(QLatin1String(sql));
    q.finish();
    old.close();
    old = QSqlDatabase();
    QSqlDatabase::removeDatabase("previous");
    return file;
}

void BM_MigrateToSummaries_30Days(benchmark::State& state) {
    openCopies(state, previousSchemaMonth());
    state.counters["echoes"] = double(30 * 86400 / kBusiestIntervalS);
}
BENCHMARK(BM_MigrateToSummaries_30Days)->Iterations(3)->Unit(benchmark::kMillisecond);

// A year with an echo every <s> seconds and the default keep_days=90: the raw rows of the last
// 90 days (older ones were pruned, and SQLite reuses their pages) and the minute summaries of
// all 365 (those older than the raw rows written directly, as the pruned echoes left them).
void BM_DatabaseSizeAfterAYear(benchmark::State& state) {
    const qint64 intervalS = state.range(0);
    const qint64 perMinute = std::max<qint64>(1, 60 / intervalS);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString file = dir.filePath(HistoryTexts::kFileName);
        HistoryDatabase db;
        db.open(file);
        fill(db, kNow, 90, intervalS);
        QSqlQuery q(db.connection());
        q.exec("BEGIN");
        // The round trips fill() writes: a minute's histogram as the writes leave it.
        RoundTripHistogram histogram;
        const qint64 received = perMinute - (perMinute > 1 ? 1 : 0);
        for (qint64 i = 0; i < received; ++i)
            histogram.add(15 + i % 17);
        q.prepare(QStringLiteral("INSERT INTO summaries VALUES(1, ?, %1, %2, 15, 31, %3, %4, ?)")
                      .arg(perMinute)
                      .arg(received)
                      .arg(perMinute * 23)
                      .arg(perMinute * 550));
        const qint64 firstRaw = (kNow - 90 * kDayMs) / 60000;
        for (qint64 m = firstRaw - 275 * 1440; m < firstRaw; ++m) {
            q.bindValue(0, m);
            q.bindValue(1, histogram.encode());
            q.exec();
        }
        q.exec("COMMIT");
        q.finish();
        // As the writer leaves them: the minutes past two weeks folded into hours.
        HistoryDatabase::FoldCursor cursor;
        for (bool more = true; more;)
            db.foldStep(kNow - HistoryWriter::kMinuteSummaryDays * kDayMs, 1 << 20, &cursor, &more);
        q.exec("VACUUM");
        q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        state.counters["raw_rows"] = double(90 * 86400 / intervalS);
        state.counters["db_MB"] = double(QFileInfo(file).size()) / 1e6;
    }
}
BENCHMARK(BM_DatabaseSizeAfterAYear)->Arg(2)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

// The history of one target for a year, raw echoes and minute summaries apart: days of echoes
// at a rate (every 2 s, the designed schedule; 5 a second, fast mode) are written as the
// recorder does, the file measured, then the raw rows removed and the file rebuilt to measure
// the summaries alone. A year keeps keep_days (90) of raw rows at 2 s, keep_days_fast (3) in
// fast mode, and 365 days of summaries either way: the last two weeks in minutes, the rest
// folded into hours.
void BM_TargetYearBytes(benchmark::State& state) {
    const qint64 intervalMs = state.range(0);
    const qint64 keepDays = state.range(1);
    const qint64 kDays = intervalMs >= 1000 ? 8 : 2;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString file = dir.filePath(HistoryTexts::kFileName);
        HistoryDatabase db;
        db.open(file);
        const qint64 end = kNow;
        qint64 n = 0;
        QVector<EchoRecord> batch;
        for (qint64 t = end - kDays * kDayMs; t < end; t += intervalMs, ++n) {
            const bool lost = n % 50 == 0;
            batch.append({t, QStringLiteral("10.0.0.1"), lost ? 11010u : 0u,
                          qint64(15000 + (n * 7919) % 17000), 64});
            if (batch.size() == 86400) {
                db.write(batch, {}, {});
                batch.clear();
            }
        }
        db.write(batch, {}, {});
        QSqlQuery q(db.connection());
        // The pages each table and index take (SQLite's dbstat), and, for the few pages of
        // hour rows, the bytes used in them.
        auto bytes = [&](const char* where, bool usedOnly) {
            q.exec(
                QStringLiteral("SELECT sum(pgsize%1) FROM dbstat WHERE %2")
                    .arg(usedOnly ? QStringLiteral(" - unused") : QString(), QLatin1String(where)));
            const double v = q.next() ? q.value(0).toDouble() : 0;
            q.finish();
            return v;
        };
        const double raw = bytes("name IN ('echoes', 'echoes_target')", false);
        const double minutes = bytes("name = 'summaries'", false);
        HistoryDatabase::FoldCursor cursor;
        for (bool more = true; more;)
            db.foldStep(end + kDayMs, 1 << 20, &cursor, &more);
        q.exec("SELECT count(*) FROM summaries");
        const double hourRows = q.next() ? q.value(0).toDouble() : 1;
        q.finish();
        const double perHourRow = bytes("name = 'summaries'", true) / hourRows;
        const double rawPerDay = raw / kDays;
        const double minutesPerDay = minutes / kDays;
        const double hoursPerDay = perHourRow * 24;
        constexpr qint64 kMinuteDays = HistoryWriter::kMinuteSummaryDays;
        const double summaryYear =
            minutesPerDay * kMinuteDays + hoursPerDay * double(365 - kMinuteDays);
        state.counters["raw_B_per_echo"] = rawPerDay * double(intervalMs) / double(kDayMs);
        state.counters["summary_B_per_minute_row"] = minutesPerDay / 1440;
        state.counters["summary_B_per_hour_row"] = perHourRow;
        state.counters["raw_MB_kept"] = rawPerDay * double(keepDays) / 1e6;
        state.counters["minutes_only_MB_year"] = minutesPerDay * 365 / 1e6;
        state.counters["summaries_MB_year"] = summaryYear / 1e6;
        state.counters["year_MB"] = (rawPerDay * double(keepDays) + summaryYear) / 1e6;
    }
}
BENCHMARK(BM_TargetYearBytes)
    ->Args({2000, HistorySettings::kDefaultKeepDays})
    ->Args({200, HistorySettings::kDefaultKeepDaysFast})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// SmokePing's file for one target, as its defaults make it (step 300 s, 20 pings): made by
// Debian's rrdtool when it is installed.
void BM_SmokePingRrdBytes(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("target.rrd"));
        QStringList args = {QStringLiteral("create"),
                            file,
                            QStringLiteral("--step"),
                            QStringLiteral("300"),
                            QStringLiteral("DS:uptime:GAUGE:600:0:U"),
                            QStringLiteral("DS:loss:GAUGE:600:0:20"),
                            QStringLiteral("DS:median:GAUGE:600:0:180")};
        for (int i = 1; i <= 20; ++i)
            args.append(QStringLiteral("DS:ping%1:GAUGE:600:0:180").arg(i));
        for (const char* rra :
             {"RRA:AVERAGE:0.5:1:1008", "RRA:AVERAGE:0.5:12:4320", "RRA:MIN:0.5:12:4320",
              "RRA:MAX:0.5:12:4320", "RRA:AVERAGE:0.5:144:720", "RRA:MAX:0.5:144:720",
              "RRA:MIN:0.5:144:720"})
            args.append(QLatin1String(rra));
        QProcess rrdtool;
        rrdtool.start(QStringLiteral("rrdtool"), args);
        if (!rrdtool.waitForFinished(30000) || rrdtool.exitCode() != 0) {
            state.SkipWithError("rrdtool is not installed (scripts/setup.sh)");
            return;
        }
        state.counters["rrd_MB"] = double(QFileInfo(file).size()) / 1e6;
    }
}
BENCHMARK(BM_SmokePingRrdBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

NV_GUI_BENCHMARK_MAIN()
