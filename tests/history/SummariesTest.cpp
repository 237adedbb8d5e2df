// The per-target minute summaries: the histogram's resolution and stored form, the chart's
// columns and the figures read from summaries against the same read of the raw echoes, and
// the schema step that builds them in a file of the previous schema.

#include "HistoryTestSupport.h"

#include "history/ChartColumns.h"
#include "history/HistoryTexts.h"
#include "history/LinkStatistics.h"
#include "history/MinuteSummary.h"
#include "history/RoundTripHistogram.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <cmath>

using namespace historytest;

TEST(RoundTripHistogram, EachValueReadsBackWithinItsResolution) {
    for (const qint64 us :
         {qint64(0), qint64(1), qint64(15), qint64(16), qint64(31), qint64(32), qint64(33),
          qint64(437), qint64(20000), qint64(123457), qint64(9999999), qint64(1) << 35}) {
        SCOPED_TRACE(us);
        const int b = RoundTripHistogram::bucketOf(us);
        ASSERT_GE(b, 0);
        ASSERT_LT(b, RoundTripHistogram::kBuckets);
        EXPECT_LE(RoundTripHistogram::lowerUs(b), us);
        if (b + 1 < RoundTripHistogram::kBuckets) {
            EXPECT_GT(RoundTripHistogram::lowerUs(b + 1), us);
        }
        EXPECT_LE(std::abs(RoundTripHistogram::middleUs(b) - double(us)), double(us) / 32 + 0.5);
    }
    // Beyond the scale: the last bucket.
    EXPECT_EQ(RoundTripHistogram::bucketOf(qint64(1) << 40), RoundTripHistogram::kBuckets - 1);
}

TEST(RoundTripHistogram, TheStoredFormReadsBackAndADamagedOneAddsNothing) {
    RoundTripHistogram h;
    for (const qint64 us : {3, 3, 20000, 20001, 5000000, 5000000, 5000000})
        h.add(us);
    h.add(700, 100000); // a count beyond one byte
    const QByteArray stored = h.encode();
    RoundTripHistogram read;
    ASSERT_TRUE(read.addEncoded(stored.constData(), stored.size()));
    EXPECT_EQ(read.total(), h.total());
    for (int b = 0; b < RoundTripHistogram::kBuckets; ++b)
        ASSERT_EQ(read.count(b), h.count(b)) << b;
    EXPECT_EQ(read.encode(), stored);

    const QByteArray damaged[] = {
        QByteArray("\x80", 1),                 // a number cut short
        QByteArray("\x05", 1),                 // a bucket without its count
        QByteArray("\x90\x04\x01", 3),         // a bucket beyond the scale
        QByteArray("\x01\x01\xff\x7f\x01", 5), // the second beyond it
    };
    for (const QByteArray& d : damaged) {
        RoundTripHistogram none;
        EXPECT_FALSE(none.addEncoded(d.constData(), d.size())) << d.toHex().toStdString();
        EXPECT_TRUE(none.empty());
    }
}

namespace {

constexpr char kMain[] = "10.201.2.2";
constexpr char kOther[] = "2001:db8::7";

class Summaries : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(db.open(dir.filePath(HistoryTexts::kFileName)), ""); }

    // Two targets at an echo every 2 s for `hours`, round trips spread over 1-400 ms (a
    // long tail), 5 % lost, the other target's half a second later; nothing sent for 20
    // minutes in the middle.
    void fill(int hours) {
        QRandomGenerator random(7);
        QVector<EchoRecord> batch;
        for (qint64 t = kT0; t < kT0 + hours * 3600000LL; t += 2000) {
            if (t >= kT0 + 3600000 && t < kT0 + 3600000 + 20 * kMinute)
                continue;
            for (const char* target : {kMain, kOther}) {
                const qint64 at = t + (target == kOther ? 500 : 0);
                if (random.bounded(100) < 5) {
                    batch.append(lost(at, target));
                    continue;
                }
                const double ms = std::exp(random.generateDouble() * std::log(400.0));
                batch.append({at, target, 0, qint64(ms * 1000), 64});
            }
            if (batch.size() >= 3600) {
                ASSERT_EQ(db.write(batch, {}, {}), "");
                batch.clear();
            }
        }
        ASSERT_EQ(db.write(batch, {}, {}), "");
    }

    QTemporaryDir dir;
    HistoryDatabase db;
};

// A value read from a histogram: within 1/32 of the raw one, or a microsecond.
void expectWithinResolution(double summarised, double raw, const char* what, int column) {
    EXPECT_LE(std::abs(summarised - raw), std::max(raw / 32, 0.001))
        << what << " of column " << column << ": " << summarised << " against " << raw;
}

} // namespace

TEST_F(Summaries, ChartColumnsFromSummariesAgreeWithTheRawEchoes) {
    fill(36);
    const qint64 from = kT0 + 37000; // not on a minute: the columns start on the minute before
    const qint64 to = kT0 + 36 * 3600000LL;
    for (const int width : {7, 100, 600, 1116}) {
        SCOPED_TRACE(width);
        const auto read = [&](ChartColumns::Source source) {
            return ChartColumns::load(db.connection(), kMain, from, to, width, 0, nullptr, source);
        };
        const ChartColumns raw = read(ChartColumns::Source::Echoes);
        const ChartColumns summarised = read(ChartColumns::Source::Summaries);
        ASSERT_FALSE(raw.FromSummaries);
        ASSERT_TRUE(summarised.FromSummaries);
        // A range of this many echoes reads summaries unless told.
        EXPECT_TRUE(read(ChartColumns::Source::Automatic).FromSummaries);
        EXPECT_EQ(summarised.FromMs, kT0);
        EXPECT_LE(summarised.Columns.size(), width);
        ASSERT_EQ(raw.ColumnMs, summarised.ColumnMs);
        ASSERT_EQ(raw.Columns.size(), summarised.Columns.size());
        int gaps = 0;
        for (int i = 0; i < raw.Columns.size(); ++i) {
            const ChartColumn& r = raw.Columns[i];
            const ChartColumn& s = summarised.Columns[i];
            ASSERT_EQ(r.Echoes, s.Echoes) << i;
            ASSERT_EQ(r.Lost, s.Lost) << i;
            gaps += r.Echoes == 0;
            if (!r.replied())
                continue;
            EXPECT_DOUBLE_EQ(r.MinMs, s.MinMs) << i;
            EXPECT_DOUBLE_EQ(r.MaxMs, s.MaxMs) << i;
            expectWithinResolution(s.LowMs, r.LowMs, "10 %", i);
            expectWithinResolution(s.MedianMs, r.MedianMs, "median", i);
            expectWithinResolution(s.HighMs, r.HighMs, "90 %", i);
            EXPECT_EQ(MinuteSummary::minuteOf(s.FirstMs), MinuteSummary::minuteOf(r.FirstMs));
            EXPECT_EQ(MinuteSummary::minuteOf(s.LastMs), MinuteSummary::minuteOf(r.LastMs));
        }
        if (raw.ColumnMs <= 10 * kMinute) {
            EXPECT_GT(gaps, 0); // the pause shows in both
        }
        EXPECT_NEAR(double(summarised.IntervalMs), 2000, 100);
    }
}

TEST_F(Summaries, FiguresPerTargetAgreeWithTheRawEchoes) {
    fill(3);
    QSqlQuery q(db.connection());
    // Ranges on and off minute edges, within one minute, and across the pause.
    const std::pair<qint64, qint64> ranges[] = {{kT0, kT0 + 3 * 3600000},
                                                {kT0 + 1234, kT0 + 7654321},
                                                {kT0 + 61000, kT0 + 62500},
                                                {kT0 + 3500000, kT0 + 3600000 + 25 * kMinute}};
    for (const auto& [from, to] : ranges) {
        for (const QString target : {kMain, kOther}) {
            SCOPED_TRACE(testing::Message() << target.toStdString() << " " << from << ".." << to);
            q.prepare("SELECT count(*), sum(status = 0), min(rtt), max(rtt), avg(rtt) FROM echoes"
                      " WHERE key >= ? AND key < ? AND target ="
                      " (SELECT id FROM targets WHERE address = ?)");
            q.addBindValue(from * 1000);
            q.addBindValue(to * 1000);
            q.addBindValue(target);
            ASSERT_TRUE(q.exec() && q.next());
            const LinkStatistics s =
                LinkStatistics::compute(db.connection(), target, from, to, to, {});
            EXPECT_EQ(s.Sent, q.value(0).toLongLong());
            EXPECT_EQ(s.Received, q.value(1).toLongLong());
            EXPECT_DOUBLE_EQ(s.MinMs, q.value(2).toDouble() / 1000);
            EXPECT_DOUBLE_EQ(s.MaxMs, q.value(3).toDouble() / 1000);
            EXPECT_NEAR(s.AvgMs, q.value(4).toDouble() / 1000, 1e-9);
            q.finish();
        }
        // Every target's together: both.
        const LinkStatistics all = LinkStatistics::compute(db.connection(), from, to, to, {});
        const LinkStatistics main =
            LinkStatistics::compute(db.connection(), kMain, from, to, to, {});
        const LinkStatistics other =
            LinkStatistics::compute(db.connection(), kOther, from, to, to, {});
        EXPECT_EQ(all.Sent, main.Sent + other.Sent);
        EXPECT_EQ(all.Received, main.Received + other.Received);
    }
}

namespace {

// The schema as the previous version made it.
const char* const kPreviousSchema[] = {
    "CREATE TABLE targets(id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE)",
    "CREATE TABLE echoes(key INTEGER PRIMARY KEY, target INTEGER NOT NULL,"
    " status INTEGER NOT NULL, rtt INTEGER, ttl INTEGER)",
    "CREATE TABLE minutes(minute INTEGER PRIMARY KEY, sent INTEGER NOT NULL,"
    " received INTEGER NOT NULL, rtt_min INTEGER, rtt_max INTEGER,"
    " rtt_sum INTEGER NOT NULL, rtt_sum2 INTEGER NOT NULL)",
    "CREATE TABLE events(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, kind INTEGER NOT NULL,"
    " target INTEGER NOT NULL)",
    "CREATE INDEX events_t ON events(t)",
    "CREATE TABLE alerts(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, number TEXT NOT NULL,"
    " sent INTEGER NOT NULL, reason TEXT, channel TEXT NOT NULL DEFAULT 'mail')",
    "CREATE INDEX alerts_t ON alerts(t)",
    "PRAGMA user_version = 4",
};

// Every summary row as text, target by address.
QStringList summaryRows(const QSqlDatabase& db, const QString& where = QString()) {
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("SELECT t.address, s.minute, s.sent, s.received, s.rtt_min, s.rtt_max,"
                       " s.rtt_sum, s.rtt_sum2, hex(s.histogram) FROM summaries s"
                       " JOIN targets t ON t.id = s.target " +
                       where + " ORDER BY t.address, s.minute"));
    QStringList rows;
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < 9; ++i)
            fields.append(q.value(i).toString());
        rows.append(fields.join(','));
    }
    return rows;
}

} // namespace

// A file of the previous schema: its echoes (two targets, the old program's one-host sessions
// and the monitor's extra targets alike) get the summaries a new file would have written, and
// the minute figures kept beyond the raw rows' life stay, under the session's host.
TEST(SummaryMigration, AFileOfThePreviousSchemaGetsItsSummaries) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    QVector<EchoRecord> echoes;
    QRandomGenerator random(3);
    for (qint64 t = kT0; t < kT0 + 2 * 3600000; t += 1000) {
        const bool lostOne = random.bounded(20) == 0;
        const QString target = t % 2000 ? kOther : kMain;
        echoes.append(lostOne ? lost(t, target)
                              : EchoRecord{t, target, 0, 1000 + qint64(random.bounded(90000)), 64});
    }
    // What a file of this version holds for them.
    QTemporaryDir freshDir;
    HistoryDatabase fresh;
    ASSERT_EQ(fresh.open(freshDir.filePath(HistoryTexts::kFileName)), "");
    ASSERT_EQ(fresh.write(echoes, {}, {}), "");

    constexpr qint64 kOldMinute = kT0 / kMinute - 20 * 1440; // twenty days before, pruned
    {
        QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "previous");
        old.setDatabaseName(file);
        ASSERT_TRUE(old.open());
        QSqlQuery q(old);
        for (const char* sql : kPreviousSchema)
            ASSERT_TRUE(q.exec(sql)) << sql;
        ASSERT_TRUE(q.exec("INSERT INTO targets VALUES(1, '10.201.2.2'), (2, '2001:db8::7'),"
                           " (3, '10.9.9.9')"));
        // The old program's sessions: 10.9.9.9 a month ago, then the main host.
        ASSERT_TRUE(q.exec(QString("INSERT INTO events(t, kind, target) VALUES(%1, 1, 3),"
                                   " (%2, 1, 1)")
                               .arg(kT0 - 30 * kDay)
                               .arg(kT0 - 21 * kDay)));
        ASSERT_TRUE(q.exec("BEGIN"));
        q.prepare("INSERT INTO echoes VALUES(?, ?, ?, ?, ?)");
        for (const EchoRecord& e : echoes) {
            q.addBindValue(e.TimeMs * 1000);
            q.addBindValue(e.Target == kMain ? 1 : 2);
            q.addBindValue(qint64(e.IpStatus));
            q.addBindValue(e.Success() ? QVariant(e.RoundTripUs) : QVariant());
            q.addBindValue(e.Success() ? QVariant(64) : QVariant());
            ASSERT_TRUE(q.exec());
        }
        // Its minute figures: those of the raw rows, and three minutes long pruned.
        ASSERT_TRUE(q.exec("INSERT INTO minutes SELECT key / 60000000, count(*), sum(status = 0),"
                           " min(rtt), max(rtt), total(rtt), total(rtt * rtt) FROM echoes"
                           " GROUP BY key / 60000000"));
        ASSERT_TRUE(q.exec(QString("INSERT INTO minutes VALUES(%1, 30, 29, 10000, 50000, 580000,"
                                   " 13000000000), (%2, 30, 0, NULL, NULL, 0, 0),"
                                   " (%3, 1, 1, 7000, 7000, 7000, 49000000)")
                               .arg(kOldMinute)
                               .arg(kOldMinute + 1)
                               .arg(kOldMinute + 2)));
        ASSERT_TRUE(q.exec("COMMIT"));
        q.finish();
        old.close();
    }
    QSqlDatabase::removeDatabase("previous");

    HistoryDatabase db;
    ASSERT_EQ(db.open(file), "");
    EXPECT_EQ(db.schemaVersion(), HistoryDatabase::kSchemaVersion);
    EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE name = 'minutes'"), 0);
    // The raw rows' summaries: exactly those a new file writes.
    const QString recent = QString("WHERE s.minute >= %1").arg(kT0 / kMinute);
    EXPECT_EQ(summaryRows(db.connection(), recent), summaryRows(fresh.connection(), recent));
    EXPECT_EQ(count(db, "SELECT sum(sent) FROM summaries WHERE minute >= " +
                            QString::number(kT0 / kMinute)),
              echoes.size());
    // The old minutes: kept whole under the host whose session held them.
    const QStringList old =
        summaryRows(db.connection(), QString("WHERE s.minute < %1").arg(kT0 / kMinute));
    ASSERT_EQ(old.size(), 3);
    for (const QString& row : old)
        EXPECT_TRUE(row.startsWith("10.201.2.2,")) << row.toStdString();
    const LinkStatistics s = LinkStatistics::compute(db.connection(), kMain, kOldMinute * kMinute,
                                                     (kOldMinute + 3) * kMinute, kT0, {});
    EXPECT_EQ(s.Sent, 61);
    EXPECT_EQ(s.Received, 30);
    EXPECT_DOUBLE_EQ(s.MinMs, 7);
    EXPECT_DOUBLE_EQ(s.MaxMs, 50);
    EXPECT_DOUBLE_EQ(s.AvgMs, 587.0 / 30);
    // Their spread is what the old figures knew: min, max and the mean between.
    const ChartColumns c =
        ChartColumns::load(db.connection(), kMain, kOldMinute * kMinute, (kOldMinute + 1) * kMinute,
                           1, 0, nullptr, ChartColumns::Source::Summaries);
    ASSERT_EQ(c.Columns.size(), 1);
    EXPECT_EQ(c.Columns[0].Echoes, 30);
    EXPECT_EQ(c.Columns[0].Lost, 1);
    EXPECT_DOUBLE_EQ(c.Columns[0].MinMs, 10);
    EXPECT_DOUBLE_EQ(c.Columns[0].MaxMs, 50);
    EXPECT_NEAR(c.Columns[0].MedianMs, 520000.0 / 27 / 1000, 20.0 / 32);
}

// A live range of summarised columns slides as a fresh read of the same columns shows it.
TEST_F(Summaries, SummarisedColumnsSlideAsAFreshReadShowsThem) {
    fill(4);
    ChartColumns live = ChartColumns::load(db.connection(), kMain, kT0 + 7000, kT0 + 7200000, 20, 0,
                                           nullptr, ChartColumns::Source::Summaries);
    ASSERT_TRUE(live.FromSummaries);
    for (qint64 to = kT0 + 7200000 + 777777; to <= kT0 + 4 * 3600000; to += 777777) {
        SCOPED_TRACE(to);
        ASSERT_TRUE(live.advance(db.connection(), to));
        const ChartColumns fresh = ChartColumns::load(db.connection(), kMain, live.FromMs,
                                                      live.endMs(), int(live.Columns.size()), 0,
                                                      nullptr, ChartColumns::Source::Summaries);
        ASSERT_EQ(fresh.ColumnMs, live.ColumnMs);
        ASSERT_EQ(fresh.FromMs, live.FromMs);
        ASSERT_EQ(fresh.Columns.size(), live.Columns.size());
        for (int i = 0; i < live.Columns.size(); ++i) {
            // Echoes after `to` lie in the last column of the fresh read only.
            if (live.Columns[i].FromMs + live.ColumnMs > to)
                break;
            EXPECT_EQ(live.Columns[i].Echoes, fresh.Columns[i].Echoes) << i;
            EXPECT_EQ(live.Columns[i].Lost, fresh.Columns[i].Lost) << i;
            EXPECT_DOUBLE_EQ(live.Columns[i].MedianMs, fresh.Columns[i].MedianMs) << i;
        }
    }
}
