// The writer thread: opening off the caller's thread, the last batch at destruction, the
// max_mb bound and the shorter life of fast targets' raw echoes.

#include "HistoryTestSupport.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "history/LinkStatistics.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace historytest;

namespace {

constexpr qint64 kMb = 1024 * 1024;

// A file of rows written the way the recorder does (summaries beside them), then closed.
void makeFile(const QString& file, const QVector<EchoRecord>& rows) {
    HistoryDatabase db;
    ASSERT_EQ(db.open(file), "");
    ASSERT_EQ(db.write(rows, {}, {}), "");
}

QVector<EchoRecord> everySecond(qint64 from, int count, const QString& target = "10.201.2.2") {
    QVector<EchoRecord> rows;
    for (int i = 0; i < count; ++i)
        rows.append(ok(from + i * 1000LL, 1 + i % 50, target));
    return rows;
}

// The same file as the previous schema held it: minute figures without targets, no summaries.
void makeSchema4(const QString& file) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "schema4");
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        for (const char* sql :
             {"DROP TABLE summaries", "DROP INDEX echoes_target", "DROP INDEX events_target",
              "ALTER TABLE events DROP COLUMN reason",
              "CREATE TABLE minutes(minute INTEGER PRIMARY KEY, sent INTEGER NOT NULL,"
              " received INTEGER NOT NULL, rtt_min INTEGER, rtt_max INTEGER,"
              " rtt_sum INTEGER NOT NULL, rtt_sum2 INTEGER NOT NULL)",
              "PRAGMA user_version = 4"})
            ASSERT_TRUE(q.exec(sql)) << sql;
    }
    db.close();
    db = {};
    QSqlDatabase::removeDatabase("schema4");
}

} // namespace

// The caller's event loop runs and its rows are taken while an older file migrates; they are
// written once it is open.
TEST(HistoryWriter, AnOlderFileMigratesOffTheCallersThread) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    constexpr int kRows = 300000;
    makeFile(file, everySecond(kT0 - kDay, kRows));
    makeSchema4(file);

    ManualClock clock(kT0);
    HistoryRecorder recorder(file, {});
    QStringList order;
    QObject::connect(&recorder, &HistoryRecorder::Opened, [&] { order.append("opened"); });
    recorder.open();
    EXPECT_FALSE(recorder.available());
    recorder.recordEcho(ok(kT0, 7));
    QTimer::singleShot(0, [&] { order.append("loop ran"); });
    ASSERT_TRUE(testfs::waitFor([&] { return recorder.available(); }, 120000));
    EXPECT_EQ(order, QStringList({"loop ran", "opened"}));
    EXPECT_EQ(recorder.database().schemaVersion(), HistoryDatabase::kSchemaVersion);
    ASSERT_TRUE(testfs::waitFor(
        [&] { return count(recorder.database(), "SELECT count(*) FROM echoes") == kRows + 1; }));
    EXPECT_EQ(count(recorder.database(), "SELECT sum(sent) FROM summaries"), kRows + 1);
}

// The batch still collected goes in before the writer stops, also while the file is opening.
TEST(HistoryWriter, TheLastBatchIsWrittenAtDestruction) {
    for (const bool waitOpen : {true, false}) {
        SCOPED_TRACE(waitOpen ? "open" : "opening");
        QTemporaryDir dir;
        const QString file = dir.filePath(HistoryTexts::kFileName);
        {
            HistoryRecorder recorder(file, {});
            if (waitOpen)
                ASSERT_TRUE(openAndWait(recorder));
            else
                recorder.open();
            recorder.recordEvent(LinkEvent::SessionStarted, "10.201.2.2");
            recorder.recordEcho(ok(kT0, 7));
        }
        HistoryDatabase db;
        ASSERT_EQ(db.openReader(file), "");
        EXPECT_EQ(count(db, "SELECT count(*) FROM echoes"), 1);
        EXPECT_EQ(count(db, "SELECT count(*) FROM events"), 1);
    }
}

namespace {
// Warnings Qt logs meanwhile, from any thread (the handler runs on the thread that logs).
std::atomic<int> qtWarnings{0};
QtMessageHandler previousHandler = nullptr;
} // namespace

// A last batch that fails leaves the writer with a retry to make, or, on a damaged file kept
// aside, a new file's prune to run: they end with the writer, on its own thread, and Qt has
// nothing to say about timers stopped from another.
TEST(HistoryWriter, ALastBatchThatFailsEndsWithTheWritersTimersOnItsOwnThread) {
    const struct {
        const char* name;
        const char* refused; // the table whose rows are refused
        bool damaged;        // and, once a write has failed, the echoes' root page overwritten
    } cases[] = {{"refused", "echoes", false}, {"damaged while failing", "events", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(HistoryTexts::kFileName);
        ManualClock clock(kT0);
        {
            HistoryRecorder recorder(file, {});
            ASSERT_TRUE(openAndWaitIdle(recorder));
            recorder.recordEcho(ok(kT0, 5));
            ASSERT_TRUE(recorder.flushAndWait());
            refuseRows(file, c.refused);
            if (c.damaged) {
                recorder.recordEvent(LinkEvent::LinkDown, "10.201.2.2");
                ASSERT_FALSE(recorder.flushAndWait());
                damageRootPage(file, "echoes");
            }
            recorder.recordEcho(ok(kT0 + 1000, 6));
            qtWarnings = 0;
            previousHandler = qInstallMessageHandler(
                [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                    if (type != QtDebugMsg && type != QtInfoMsg)
                        ++qtWarnings;
                    previousHandler(type, context, text);
                });
        }
        qInstallMessageHandler(previousHandler);
        EXPECT_EQ(qtWarnings, 0);
        HistoryDatabase db;
        ASSERT_EQ(db.openReader(file), "");
        // Refused, the first echo alone is there; kept aside, the held rows went into the new
        // file with the last echo.
        EXPECT_EQ(count(db, "SELECT count(*) FROM echoes"), 1);
        EXPECT_EQ(count(db, "SELECT count(*) FROM events"), c.damaged ? 1 : 0);
        EXPECT_EQ(QFile::exists(file + ".bad"), c.damaged);
    }
}

// Past max_mb the oldest raw echoes go until the file is under it again; the minute summaries
// stay, and the line comes once.
TEST(HistoryWriter, AHistoryPastMaxMbLosesItsOldestRawEchoesOnce) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    constexpr int kRows = 120000; // about 3 MB
    const qint64 from = kT0 - 2 * kDay;
    makeFile(file, everySecond(from, kRows));
    ASSERT_GT(HistoryDatabase::fileBytes(file), 2 * kMb);

    ManualClock clock(kT0);
    HistorySettings settings;
    settings.MaxMb = 1;
    HistoryRecorder recorder(file, settings);
    QSignalSpy problems(&recorder, &HistoryRecorder::Problem);
    ASSERT_TRUE(openAndWait(recorder));
    const qint64 summaries = count(recorder.database(), "SELECT sum(sent) FROM summaries");
    recorder.recordEcho(ok(kT0, 9));
    ASSERT_TRUE(recorder.flushAndWait());
    ASSERT_TRUE(testfs::waitFor([&] { return !problems.isEmpty(); }));
    ASSERT_TRUE(testfs::waitFor([&] { return HistoryDatabase::fileBytes(file) <= kMb; }));

    HistoryDatabase& db = recorder.database();
    const qint64 oldest = count(db, "SELECT min(key) FROM echoes") / EchoKey::kScale;
    EXPECT_GT(oldest, from);
    EXPECT_EQ(count(db, "SELECT max(key) FROM echoes") / EchoKey::kScale, kT0);
    EXPECT_EQ(count(db, "SELECT sum(sent) FROM summaries"), summaries + 1);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0][0].toString(), QString(HistoryTexts::kBoundReached)
                                             .arg(1)
                                             .arg(QDateTime::fromMSecsSinceEpoch(oldest).toString(
                                                 HistoryTexts::kBoundDateFormat)));
    // The bound goes on holding without more lines.
    for (int i = 1; i <= 3; ++i) {
        for (const EchoRecord& e : everySecond(kT0 + i * 10000000LL, 20000))
            recorder.recordEcho(e);
        ASSERT_TRUE(recorder.flushAndWait());
        ASSERT_TRUE(testfs::waitFor([&] { return HistoryDatabase::fileBytes(file) <= kMb; }));
    }
    EXPECT_EQ(problems.size(), 1);
}

// A fast target's raw echoes go after keep_days_fast; another's stay for keep_days; the minute
// summaries of both stay.
TEST(HistoryWriter, FastTargetsKeepTheirRawEchoesForKeepDaysFast) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    const QString fast = "10.0.0.5", slow = "10.0.0.6";
    QVector<EchoRecord> rows;
    for (const qint64 ago : {5 * kDay, kDay})
        for (const QString& target : {fast, slow})
            rows += everySecond(kT0 - ago, 600, target);
    makeFile(file, rows);

    ManualClock clock(kT0);
    HistorySettings settings;
    settings.KeepDaysFast = 3;
    HistoryRecorder recorder(file, settings);
    recorder.setFastTargets({fast});
    ASSERT_TRUE(openAndWait(recorder));
    ASSERT_TRUE(testfs::waitFor([&] { return !recorder.pruning(); }));

    HistoryDatabase& db = recorder.database();
    const QString old = QString::number(EchoKey::fromMs(kT0 - 3 * kDay));
    auto rowsOf = [&](const QString& target, const QString& cmp) {
        return count(db, "SELECT count(*) FROM echoes e JOIN targets t ON t.id = e.target"
                         " WHERE t.address = '" +
                             target + "' AND e.key " + cmp + old);
    };
    EXPECT_EQ(rowsOf(fast, "<"), 0);
    EXPECT_EQ(rowsOf(fast, ">="), 600);
    EXPECT_EQ(rowsOf(slow, "<"), 600);
    EXPECT_EQ(rowsOf(slow, ">="), 600);
    EXPECT_EQ(count(db, "SELECT sum(sent) FROM summaries"), 4 * 600);
}

// Minute summaries older than two weeks become hour rows: the old range's figures stay those
// of its minutes, the recent minutes stay as they are.
TEST(HistoryWriter, OldMinuteSummariesAreFoldedIntoHours) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    const qint64 oldFrom = kT0 - 20 * kDay, recentFrom = kT0 - kDay;
    QVector<EchoRecord> rows;
    for (int i = 0; i < 3 * 360; ++i) // three hours, an echo every 10 s, some lost
        rows.append(i % 7 ? ok(oldFrom + i * 10000LL, 5 + i % 40) : lost(oldFrom + i * 10000LL));
    for (int i = 0; i < 360; ++i)
        rows.append(ok(recentFrom + i * 10000LL, 9));
    makeFile(file, rows);
    auto figures = [&](const HistoryDatabase& db) {
        const LinkStatistics s = LinkStatistics::compute(db.connection(), "10.201.2.2", oldFrom,
                                                         oldFrom + 3 * 3600000, kT0, {});
        return QString("%1 %2 %3 %4 %5 %6")
            .arg(s.Sent)
            .arg(s.Received)
            .arg(s.MinMs)
            .arg(s.MaxMs)
            .arg(s.AvgMs, 0, 'f', 6)
            .arg(s.MdevMs, 0, 'f', 6);
    };
    QString minutes;
    {
        HistoryDatabase db;
        ASSERT_EQ(db.open(file), "");
        QSqlQuery(db.connection())
            .exec("DELETE FROM echoes WHERE key < " + QString::number(EchoKey::fromMs(recentFrom)));
        minutes = figures(db);
    }

    ManualClock clock(kT0);
    HistoryRecorder recorder(file, {});
    ASSERT_TRUE(openAndWait(recorder));
    ASSERT_TRUE(testfs::waitFor([&] { return !recorder.pruning(); }));
    HistoryDatabase& db = recorder.database();
    const QString recent = QString::number(recentFrom / kMinute);
    EXPECT_EQ(count(db, "SELECT count(*) FROM summaries WHERE minute < " + recent), 3);
    EXPECT_EQ(
        count(db, "SELECT count(*) FROM summaries WHERE minute % 60 = 0 AND minute < " + recent),
        3);
    EXPECT_EQ(count(db, "SELECT count(*) FROM summaries WHERE minute >= " + recent), 60);
    EXPECT_EQ(figures(db), minutes);
}
