// The chart's columns read from a real Netvigil.db: each column's count, loss and round-trip
// spread, gaps where no reply came, lines joined only between echoes (never across an outage
// or a pause), a live range sliding forward as a fresh read would show it, and the axis steps.

#include "HistoryTestSupport.h"

#include "history/ChartAxis.h"
#include "history/ChartColumns.h"
#include "history/HistoryTexts.h"

#include <QTemporaryDir>

using namespace historytest;

namespace {

constexpr char kTarget[] = "10.201.2.2";

class ChartColumnsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(db.open(dir.filePath(HistoryTexts::kFileName)), ""); }
    void write(const QVector<EchoRecord>& echoes) { ASSERT_EQ(db.write(echoes, {}, {}), ""); }

    QTemporaryDir dir;
    HistoryDatabase db;
};

} // namespace

TEST_F(ChartColumnsTest, EachColumnHasItsCountLossAndSpread) {
    // Minute 0: round trips 1..50 ms, one a second, then ten lost; minute 1: nothing sent;
    // minute 2: all lost; another target's echoes in between count for it alone.
    QVector<EchoRecord> echoes;
    for (int i = 0; i < 50; ++i)
        echoes.append(ok(kT0 + i * 1000, quint32(50 - i)));
    for (int i = 50; i < 60; ++i)
        echoes.append(lost(kT0 + i * 1000));
    for (int i = 0; i < 60; ++i)
        echoes.append(lost(kT0 + 2 * kMinute + i * 1000));
    for (int i = 0; i < 60; ++i)
        echoes.append(ok(kT0 + i * 1000 + 500, 900, "10.0.0.9"));
    // Written in time order, as the recorder does.
    std::stable_sort(echoes.begin(), echoes.end(),
                     [](const EchoRecord& a, const EchoRecord& b) { return a.TimeMs < b.TimeMs; });
    write(echoes);

    const ChartColumns c = ChartColumns::load(db.connection(), kTarget, kT0, kT0 + 3 * kMinute, 3);
    ASSERT_EQ(c.Columns.size(), 3);
    EXPECT_EQ(c.ColumnMs, kMinute);
    const ChartColumn& first = c.Columns[0];
    EXPECT_EQ(first.FromMs, kT0);
    EXPECT_EQ(first.Echoes, 60);
    EXPECT_EQ(first.Lost, 10);
    EXPECT_NEAR(first.lossPercent(), 16.667, 0.001);
    EXPECT_TRUE(first.replied());
    EXPECT_DOUBLE_EQ(first.MinMs, 1);
    EXPECT_DOUBLE_EQ(first.MaxMs, 50);
    EXPECT_DOUBLE_EQ(first.MedianMs, 25.5);
    EXPECT_DOUBLE_EQ(first.LowMs, 5.9); // interpolated: 1 + 0.1 * 49
    EXPECT_DOUBLE_EQ(first.HighMs, 45.1);
    EXPECT_EQ(first.FirstMs, kT0);
    EXPECT_EQ(first.LastMs, kT0 + 59000);

    EXPECT_EQ(c.Columns[1].Echoes, 0); // nothing sent: a gap
    EXPECT_FALSE(c.Columns[1].replied());
    EXPECT_EQ(c.Columns[2].Echoes, 60); // all lost: a gap, 100 % loss
    EXPECT_FALSE(c.Columns[2].replied());
    EXPECT_DOUBLE_EQ(c.Columns[2].lossPercent(), 100);
    EXPECT_FALSE(c.joined(0, 2));

    const ChartColumns other =
        ChartColumns::load(db.connection(), "10.0.0.9", kT0, kT0 + 3 * kMinute, 3);
    EXPECT_EQ(other.Columns[0].Echoes, 60);
    EXPECT_DOUBLE_EQ(other.Columns[0].MedianMs, 900);
    EXPECT_EQ(ChartColumns::targets(db.connection()), QStringList({"10.0.0.9", kTarget}));
    EXPECT_EQ(ChartColumns::firstEchoMs(db.connection(), kTarget), kT0);
    EXPECT_EQ(ChartColumns::firstEchoMs(db.connection(), "10.9.9.9"), -1);
    const ChartColumns none = ChartColumns::load(db.connection(), "10.9.9.9", kT0, kT0 + 1000, 3);
    ASSERT_EQ(none.Columns.size(), 3);
    EXPECT_EQ(none.Columns[0].Echoes, 0);
}

TEST_F(ChartColumnsTest, LinesJoinEchoesButNeverAnOutageOrAPause) {
    // An echo every 2 s; from 60 s to 90 s all lost; monitoring off from 120 s to 300 s.
    QVector<EchoRecord> echoes;
    for (qint64 s = 0; s < 400; s += 2) {
        if (s >= 120 && s < 300)
            continue;
        echoes.append(s >= 60 && s < 90 ? lost(kT0 + s * 1000) : ok(kT0 + s * 1000, 20));
    }
    write(echoes);
    // 400 columns of a second: every other one holds an echo.
    const ChartColumns c = ChartColumns::load(db.connection(), kTarget, kT0, kT0 + 400000, 400);
    ASSERT_EQ(c.ColumnMs, 1000);
    EXPECT_EQ(c.IntervalMs, 2000);
    EXPECT_TRUE(c.joined(10, 12));  // between two echoes
    EXPECT_FALSE(c.joined(10, 11)); // 11 is empty: nothing to join
    EXPECT_FALSE(c.joined(58, 90)); // across the lost echoes
    EXPECT_FALSE(c.Columns[60].replied());
    EXPECT_EQ(c.Columns[60].Lost, 1);
    EXPECT_FALSE(c.joined(118, 300)); // across the pause
    EXPECT_TRUE(c.joined(300, 302));

    // Few echoes: each is kept, and the nearest one is named between two.
    ASSERT_TRUE(c.EchoesKept);
    const ChartEcho* e = c.nearestEcho(kT0 + 10900);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->TimeMs, kT0 + 10000);
    EXPECT_TRUE(e->Replied);
    EXPECT_DOUBLE_EQ(e->RoundTripMs, 20);
    EXPECT_EQ(c.nearestEcho(kT0 + 11100)->TimeMs, kT0 + 12000);
    EXPECT_FALSE(c.nearestEcho(kT0 + 61000)->Replied);
}

TEST_F(ChartColumnsTest, ALiveRangeSlidesAsAFreshReadShowsIt) {
    QVector<EchoRecord> echoes;
    for (qint64 s = 0; s < 600; ++s)
        echoes.append(s % 7 == 0 ? lost(kT0 + s * 1000) : ok(kT0 + s * 1000, quint32(10 + s % 13)));
    write(echoes.mid(0, 300));
    ChartColumns live = ChartColumns::load(db.connection(), kTarget, kT0, kT0 + 300000, 37);
    for (qint64 end = 300; end <= 600; end += 47) {
        write(echoes.mid(qsizetype(end), 47));
        const qint64 to = kT0 + std::min<qint64>(end + 47, 600) * 1000;
        ASSERT_TRUE(live.advance(db.connection(), to));
        // The same columns read at once (nothing lies beyond `to` yet).
        const ChartColumns fresh = ChartColumns::load(db.connection(), kTarget, live.FromMs,
                                                      live.endMs(), int(live.Columns.size()));
        EXPECT_LT(to - live.FromMs, 300000 + live.ColumnMs);
        EXPECT_GE(to - live.FromMs, 300000);
        EXPECT_GE(live.endMs(), to);
        ASSERT_EQ(fresh.ColumnMs, live.ColumnMs);
        ASSERT_EQ(fresh.Columns.size(), live.Columns.size());
        for (int i = 0; i < live.Columns.size(); ++i) {
            EXPECT_EQ(live.Columns[i].FromMs, fresh.Columns[i].FromMs);
            EXPECT_EQ(live.Columns[i].Echoes, fresh.Columns[i].Echoes);
            EXPECT_EQ(live.Columns[i].Lost, fresh.Columns[i].Lost);
            EXPECT_DOUBLE_EQ(live.Columns[i].MedianMs, fresh.Columns[i].MedianMs);
        }
        ASSERT_EQ(live.Echoes.size(), fresh.Echoes.size());
        EXPECT_EQ(live.Echoes.first().TimeMs, fresh.Echoes.first().TimeMs);
        EXPECT_EQ(live.Echoes.last().TimeMs, fresh.Echoes.last().TimeMs);
    }
}

TEST_F(ChartColumnsTest, AGrowingRangeFillsItsRoomAsAFreshReadShowsIt) {
    // A running session: its columns reach past now, and new echoes fill them in place.
    QVector<EchoRecord> echoes;
    for (qint64 s = 0; s < 400; ++s)
        echoes.append(s % 5 == 0 ? lost(kT0 + s * 1000) : ok(kT0 + s * 1000, quint32(10 + s % 9)));
    write(echoes.mid(0, 100));
    ChartColumns live = ChartColumns::load(db.connection(), kTarget, kT0, kT0 + 100000, 50, 400000);
    const qint64 column = live.ColumnMs;
    EXPECT_EQ(live.endMs(), kT0 + 400000);
    for (qint64 end = 100; end < 400; end += 37) {
        const qint64 next = std::min<qint64>(end + 37, 400);
        write(echoes.mid(qsizetype(end), qsizetype(next - end)));
        ASSERT_TRUE(live.advance(db.connection(), kT0 + next * 1000));
        EXPECT_EQ(live.FromMs, kT0);
        EXPECT_EQ(live.ColumnMs, column);
        const ChartColumns fresh =
            ChartColumns::load(db.connection(), kTarget, kT0, kT0 + next * 1000, 50, 400000);
        ASSERT_EQ(fresh.Columns.size(), live.Columns.size());
        for (int i = 0; i < live.Columns.size(); ++i) {
            EXPECT_EQ(live.Columns[i].Echoes, fresh.Columns[i].Echoes) << i;
            EXPECT_EQ(live.Columns[i].Lost, fresh.Columns[i].Lost) << i;
            EXPECT_DOUBLE_EQ(live.Columns[i].HighMs, fresh.Columns[i].HighMs) << i;
        }
    }
}

TEST(ChartAxis, RoundTripStepsAreOneTwoFive) {
    struct Case {
        double Max;
        int Ticks;
        QStringList Labels;
    };
    const Case cases[] = {
        {227.7, 6, {"0", "50", "100", "150", "200", "250"}},
        {20, 6, {"0", "5", "10", "15", "20"}},
        {21, 6, {"0", "5", "10", "15", "20", "25"}},
        {0.8, 5, {"0.0", "0.2", "0.4", "0.6", "0.8"}},
        {0.031, 4, {"0.00", "0.02", "0.04"}},
        {1700, 5, {"0", "500", "1000", "1500", "2000"}},
        {0, 6, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}}, // nothing to show: the smallest top
        {100, 5, {"0", "50", "100"}},
    };
    for (const Case& c : cases) {
        QStringList labels;
        for (const ChartTick& t : ChartAxis::values(c.Max, c.Ticks))
            labels.append(t.Label);
        EXPECT_EQ(labels, c.Labels) << c.Max;
    }
}

TEST(ChartAxis, TimeStepsAreRoundAndCarryDatesOverDays) {
    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        qint64 From, To;
        int Ticks;
        QStringList Labels; // "label/date"
    };
    const Case cases[] = {
        // Five minutes of a zoom: no label twice.
        {kT0 + 43 * kMinute + 20000,
         kT0 + 48 * kMinute + 20000,
         6,
         {"14:44", "14:45", "14:46", "14:47", "14:48"}},
        {kT0,
         kT0 + 50000,
         6,
         {"14:00:00", "14:00:10", "14:00:20", "14:00:30", "14:00:40", "14:00:50"}},
        {kT0 - kMinute * 7, kT0 + 3 * kMinute, 6, {"13:54", "13:56", "13:58", "14:00", "14:02"}},
        // Over midnight: the first tick and the first of the new day carry the date.
        {kT0 + 8 * 3600000,
         kT0 + 14 * 3600000,
         4,
         {"22:00/07 Mar", "00:00/08 Mar", "02:00", "04:00"}},
        {kT0,
         kT0 + 24 * 3600000,
         9,
         {"15:00/07 Mar", "18:00", "21:00", "00:00/08 Mar", "03:00", "06:00", "09:00", "12:00"}},
        {kT0,
         kT0 + 7 * kDay,
         8,
         {"08 Mar", "09 Mar", "10 Mar", "11 Mar", "12 Mar", "13 Mar", "14 Mar"}},
        {kT0, kT0 + 30 * kDay, 6, {"09 Mar", "16 Mar", "23 Mar", "30 Mar", "06 Apr"}},
    };
    for (const Case& c : cases) {
        QStringList labels;
        for (const ChartTick& t : ChartAxis::times(c.From, c.To, c.Ticks, utc)) {
            labels.append(t.Date.isEmpty() ? t.Label : t.Label + "/" + t.Date);
            EXPECT_GE(t.Value, double(c.From));
            EXPECT_LE(t.Value, double(c.To));
        }
        EXPECT_EQ(labels, c.Labels) << c.From << " " << c.To;
    }
    // Local time: whole hours of the zone, not of UTC.
    const QTimeZone kolkata("Asia/Kolkata"); // +05:30
    const QVector<ChartTick> ticks = ChartAxis::times(kT0, kT0 + 3 * 3600000, 4, kolkata);
    ASSERT_FALSE(ticks.isEmpty());
    EXPECT_EQ(ticks[0].Label, "20:00");
    EXPECT_EQ(qint64(ticks[0].Value), kT0 + 30 * kMinute);
}

// A new run of the program ends the line even when it starts a moment after the last echo
// of the previous one, zoomed in (columns between echoes) or out (neighbouring columns), read
// raw or from the summaries.
TEST_F(ChartColumnsTest, ANewSessionEndsTheLine) {
    QVector<EchoRecord> echoes;
    for (qint64 s = 0; s < 7200; ++s)
        echoes.append(ok(kT0 + s * 1000, 20));
    write(echoes);
    const qint64 restart = kT0 + 3599 * 1000 + 500; // between two echoes a second apart
    ASSERT_EQ(db.write({},
                       {{kT0, LinkEvent::SessionStarted, kTarget},
                        {restart - 200, LinkEvent::SessionStopped, kTarget},
                        {restart, LinkEvent::SessionStarted, kTarget}},
                       {}),
              "");
    struct Case {
        qint64 From, To;
        int Columns;
        ChartColumns::Source Source;
    };
    const Case cases[] = {
        {restart - 10000, restart + 10000, 200, ChartColumns::Source::Echoes}, // 100 ms columns
        {restart - 100000, restart + 100000, 200, ChartColumns::Source::Echoes},
        {kT0, kT0 + 7200 * 1000, 100, ChartColumns::Source::Echoes},
        {kT0, kT0 + 7200 * 1000, 100, ChartColumns::Source::Summaries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.From << " " << c.Columns << " " << int(c.Source));
        const ChartColumns cols = ChartColumns::load(db.connection(), kTarget, c.From, c.To,
                                                     c.Columns, 0, nullptr, c.Source);
        ASSERT_EQ(cols.SessionStarts.size(), c.From < restart && c.From > kT0 ? 1 : 2);
        // The columns of the last echo before the restart and the first after it.
        const int before = cols.columnAt(restart - 500), after = cols.columnAt(restart + 500);
        ASSERT_GE(before, 0);
        ASSERT_GT(after, before);
        int joins = 0;
        for (int i = 0, previous = -1; i < cols.Columns.size(); ++i) {
            if (!cols.Columns[i].replied())
                continue;
            if (previous >= 0) {
                // Elsewhere the line runs on (summaries know the restart to its minute: the
                // column holding that minute may stand alone).
                if (previous == before) {
                    EXPECT_FALSE(cols.joined(previous, i)) << previous << " " << i;
                } else if (!cols.FromSummaries || i != before) {
                    EXPECT_TRUE(cols.joined(previous, i)) << previous << " " << i;
                }
                ++joins;
            }
            previous = i;
        }
        EXPECT_GT(joins, 1);
    }
}

// The window follows new echoes as soon as it exists, possibly before its first load.
TEST_F(ChartColumnsTest, ColumnsNeverLoadedDoNotAdvance) {
    ChartColumns none;
    EXPECT_TRUE(none.advance(db.connection(), kT0));
    EXPECT_TRUE(none.Columns.isEmpty());
}
