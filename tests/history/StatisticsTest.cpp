// The figures of a range, the chart's columns and the CSV export over known rows.

#include "HistoryTestSupport.h"

#include "history/ChartColumns.h"
#include "history/HistoryCsv.h"
#include "history/LinkPeriods.h"
#include "history/LinkStatistics.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <cmath>

using namespace historytest;

namespace {

class HistoryStatistics : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(db.open(dir.filePath("h.db")), ""); }
    QTemporaryDir dir;
    HistoryDatabase db;
};

} // namespace

TEST_F(HistoryStatistics, EchoFiguresAgreeOverAnySplitOfMinutesAndEdges) {
    // Three minutes at one echo a second: every fourth lost, the others 10..69 ms.
    QVector<EchoRecord> rows;
    double sum = 0, sum2 = 0, mn = 1e9, mx = 0;
    int received = 0;
    for (int i = 0; i < 180; ++i) {
        const qint64 t = kT0 + i * 1000 + 250;
        if (i % 4 == 3) {
            rows.append(lost(t));
            continue;
        }
        const quint32 rtt = 10 + (i * 7) % 60;
        rows.append(ok(t, rtt));
        sum += rtt, sum2 += double(rtt) * rtt, ++received;
        mn = std::min(mn, double(rtt)), mx = std::max(mx, double(rtt));
    }
    ASSERT_EQ(db.write(rows, {}, {}), "");
    const double avg = sum / received;
    // Whole range, ranges whose edges cut minutes, and one inside a single minute.
    const std::pair<qint64, qint64> ranges[] = {
        {kT0 - kDay, kT0 + kDay}, {kT0, kT0 + 3 * kMinute}, {kT0 - 1, kT0 + 3 * kMinute + 1}};
    for (const auto& [from, to] : ranges) {
        const LinkStatistics s = LinkStatistics::compute(db.connection(), from, to, kT0, {});
        EXPECT_EQ(s.Sent, 180);
        EXPECT_EQ(s.Received, 135);
        EXPECT_DOUBLE_EQ(s.LossPercent, 25.0);
        EXPECT_DOUBLE_EQ(s.MinMs, mn);
        EXPECT_DOUBLE_EQ(s.MaxMs, mx);
        EXPECT_DOUBLE_EQ(s.AvgMs, avg);
        EXPECT_NEAR(s.MdevMs, std::sqrt(sum2 / received - avg * avg), 1e-9);
    }
    // 30.5 s to 90.5 s: a half minute of raw rows on each side of one whole minute.
    const LinkStatistics part =
        LinkStatistics::compute(db.connection(), kT0 + 30500, kT0 + 90500, kT0, {});
    EXPECT_EQ(part.Sent, 60);
    EXPECT_EQ(part.Received, 45);

    const LinkStatistics none = LinkStatistics::compute(db.connection(), 0, 1000, kT0, {});
    EXPECT_EQ(none.Sent, 0);
    EXPECT_DOUBLE_EQ(none.LossPercent, 0.0);
    EXPECT_FALSE(none.AvailabilityPercent);
}

TEST_F(HistoryStatistics, OutagesDownTimeAndAvailability) {
    const QString a = "10.0.0.1";
    // Session 1: 0..100 s, down 10..20 s and 50..80 s, stopped.
    // Session 2: from 200 s, killed while down from 230 s; its last echo at 260 s.
    // Session 3 runs from 300 s; "now" is 400 s.
    auto at = [](qint64 s) { return kT0 + s * 1000; };
    ASSERT_EQ(db.write({ok(at(260), 1)},
                       {{at(0), LinkEvent::SessionStarted, a},
                        {at(10), LinkEvent::LinkDown, a},
                        {at(20), LinkEvent::LinkUp, a},
                        {at(50), LinkEvent::LinkDown, a},
                        {at(80), LinkEvent::LinkUp, a},
                        {at(100), LinkEvent::SessionStopped, a},
                        {at(200), LinkEvent::SessionStarted, a},
                        {at(230), LinkEvent::LinkDown, a},
                        {at(300), LinkEvent::SessionStarted, a}},
                       {}),
              "");
    struct Case {
        qint64 from, to;
        int outages;
        qint64 downS, longestS, monitoredS;
    };
    const Case cases[] = {
        {0, 400, 3, 70, 30, 100 + 60 + 100},
        {0, 100, 2, 40, 30, 100},
        {15, 60, 2, 15, 10, 45},   // both outages cut by the range
        {200, 300, 1, 30, 30, 60}, // the killed session ends at its last echo
        {300, 400, 0, 0, 0, 100},  // the running one ends now
        {120, 180, 0, 0, 0, 0},    // not monitored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        const LinkStatistics s =
            LinkStatistics::compute(db.connection(), at(c.from), at(c.to), at(400), at(300));
        EXPECT_EQ(s.Outages, c.outages);
        EXPECT_EQ(s.DownMs, c.downS * 1000);
        EXPECT_EQ(s.LongestDownMs, c.longestS * 1000);
        EXPECT_EQ(s.MonitoredMs, c.monitoredS * 1000);
        if (c.monitoredS)
            EXPECT_DOUBLE_EQ(*s.AvailabilityPercent,
                             100.0 * double(c.monitoredS - c.downS) / double(c.monitoredS));
        else
            EXPECT_FALSE(s.AvailabilityPercent);
    }
}

TEST_F(HistoryStatistics, ChartColumnsAgreeWithTheEchoesAtAnyWidth) {
    // Two hours at one echo a second, a lost echo every 100 s.
    QVector<EchoRecord> rows;
    for (int i = 0; i < 7200; ++i)
        rows.append(i % 100 == 99 ? lost(kT0 + i * 1000) : ok(kT0 + i * 1000, 5 + i % 40));
    ASSERT_EQ(db.write(rows, {}, {}), "");
    for (int columns : {7, 100, 1000, 7200, 20000}) {
        SCOPED_TRACE(columns);
        const ChartColumns c =
            ChartColumns::load(db.connection(), "10.201.2.2", kT0, kT0 + 7200 * 1000, columns);
        EXPECT_LE(c.Columns.size(), columns);
        qint64 echoes = 0, lostEchoes = 0;
        double lo = 1e9, hi = 0;
        for (const ChartColumn& col : c.Columns) {
            echoes += col.Echoes;
            lostEchoes += col.Lost;
            if (col.replied()) {
                lo = std::min(lo, col.MinMs), hi = std::max(hi, col.MaxMs);
                EXPECT_LE(col.MinMs, col.LowMs);
                EXPECT_LE(col.LowMs, col.MedianMs);
                EXPECT_LE(col.MedianMs, col.HighMs);
                EXPECT_LE(col.HighMs, col.MaxMs);
            }
        }
        EXPECT_EQ(echoes, 7200);
        EXPECT_EQ(lostEchoes, 72);
        EXPECT_EQ(lo, 5);
        EXPECT_EQ(hi, 44);
        EXPECT_EQ(c.EchoesKept, 7200 <= ChartColumns::kMaxKeptEchoes);
    }
}

TEST_F(HistoryStatistics, CsvHasExactlyTheRowsOfTheRange) {
    const EchoRecord subMillisecond{kT0 + 2000, "10.201.2.2", 0, 437, 64};
    ASSERT_EQ(db.write({ok(kT0 - 1, 3), ok(kT0, 12), lost(kT0 + 1500), subMillisecond,
                        ok(kT0 + 3000, 7, "10.0.0.9"), ok(kT0 + 61001, 250), ok(kT0 + 62000, 9)},
                       {}, {}),
              "");
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    // One target's rows (another's echo lies between them).
    EXPECT_EQ(HistoryCsv::write(db.connection(), kT0, kT0 + 62000, out, &error, "10.201.2.2"), 4)
        << error.toStdString();
    EXPECT_EQ(out.data().toStdString(), "time,status,round_trip_ms\n"
                                        "2026-03-07T14:00:00.000Z,OK,12.000\n"
                                        "2026-03-07T14:00:01.500Z,LOST,\n"
                                        "2026-03-07T14:00:02.000Z,OK,0.437\n"
                                        "2026-03-07T14:01:01.001Z,OK,250.000\n");
    QBuffer all;
    all.open(QIODevice::WriteOnly);
    EXPECT_EQ(HistoryCsv::write(db.connection(), kT0, kT0 + 62000, all, &error), 5);
    // And the statistics see it above 0, to the microsecond.
    const LinkStatistics s =
        LinkStatistics::compute(db.connection(), kT0 + 2000, kT0 + 3000, kT0 + 3000, {});
    EXPECT_DOUBLE_EQ(s.MinMs, 0.437);
}

// Each target's figures are its own: its echoes, its outages, and the sessions that watched it
// (those naming it, and those in which it was watched beside the main host).
TEST_F(HistoryStatistics, EachTargetHasItsOwnOutagesAndSessions) {
    const QString a = "10.0.0.1", b = "gw.example.net";
    auto at = [](qint64 s) { return kT0 + s * 1000; };
    QVector<EchoRecord> echoes;
    for (qint64 s = 0; s < 100; s += 2) {
        echoes.append(ok(at(s), 10, a));
        echoes.append(s >= 10 && s < 20 ? lost(at(s) + 1, b) : ok(at(s) + 1, 30, b));
    }
    for (qint64 s = 200; s < 300; s += 2) // a second session watches a alone
        echoes.append(s >= 250 && s < 260 ? lost(at(s), a) : ok(at(s), 10, a));
    ASSERT_EQ(db.write(echoes,
                       {{at(0), LinkEvent::SessionStarted, a},
                        {at(10), LinkEvent::LinkDown, b},
                        // another target's first check, while b is down, ends nothing of b's
                        {at(15), LinkEvent::LinkUp, a},
                        {at(20), LinkEvent::LinkUp, b},
                        {at(100), LinkEvent::SessionStopped, a},
                        {at(200), LinkEvent::SessionStarted, a},
                        {at(250), LinkEvent::LinkDown, a},
                        {at(260), LinkEvent::LinkUp, a},
                        {at(300), LinkEvent::SessionStopped, a}},
                       {}),
              "");
    struct Case {
        QString target;
        qint64 sent, received;
        int outages;
        qint64 downS, monitoredS;
    };
    const Case cases[] = {
        {a, 100, 95, 1, 10, 200},
        {b, 50, 45, 1, 10, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const LinkStatistics s =
            LinkStatistics::compute(db.connection(), c.target, at(0), at(400), at(400), {});
        EXPECT_EQ(s.Sent, c.sent);
        EXPECT_EQ(s.Received, c.received);
        EXPECT_EQ(s.Outages, c.outages);
        EXPECT_EQ(s.DownMs, c.downS * 1000);
        EXPECT_EQ(s.MonitoredMs, c.monitoredS * 1000);
        EXPECT_DOUBLE_EQ(*s.AvailabilityPercent,
                         100.0 * double(c.monitoredS - c.downS) / double(c.monitoredS));
    }
    const LinkPeriods periods = LinkPeriods::load(db.connection(), b, at(400), {});
    ASSERT_EQ(periods.Downs.size(), 1);
    EXPECT_EQ(periods.Downs[0].FromMs, at(10));
    // Every target together, as one host's history was read.
    const LinkStatistics all =
        LinkStatistics::compute(db.connection(), at(0), at(400), at(400), {});
    EXPECT_EQ(all.Sent, 150);
    EXPECT_EQ(all.Outages, 2);
}

// Degraded periods are one target's, end at its HEALTHY, its next outage or its session's end,
// and count apart from down time: availability leaves them in.
TEST_F(HistoryStatistics, DegradedTimeIsKeptApartFromDownTime) {
    const QString a = "10.0.0.1", b = "gw.example.net";
    auto at = [](qint64 s) { return kT0 + s * 1000; };
    // Session 1 (0..100 s): a degraded 10..30 s, then 40 s until it went down at 60 s (up at
    // 70 s); b degraded 20..50 s. Session 2 runs from 200 s, a degraded from 350 s; now 400 s.
    ASSERT_EQ(db.write({ok(at(1), 10, b)},
                       {{at(0), LinkEvent::SessionStarted, a},
                        {at(10), LinkEvent::LinkDegraded, a},
                        {at(20), LinkEvent::LinkDegraded, b},
                        {at(30), LinkEvent::LinkHealthy, a},
                        {at(40), LinkEvent::LinkDegraded, a},
                        {at(50), LinkEvent::LinkHealthy, b},
                        {at(60), LinkEvent::LinkDown, a},
                        {at(70), LinkEvent::LinkUp, a},
                        {at(80), LinkEvent::LinkDegraded, a},
                        {at(100), LinkEvent::SessionStopped, a},
                        {at(200), LinkEvent::SessionStarted, a},
                        {at(350), LinkEvent::LinkDegraded, a}},
                       {}),
              "");
    const LinkPeriods periods = LinkPeriods::load(db.connection(), a, at(400), at(200));
    const QVector<std::pair<qint64, qint64>> expected = {
        {at(10), at(30)}, {at(40), at(60)}, {at(80), at(100)}, {at(350), at(400)}};
    QVector<std::pair<qint64, qint64>> seen;
    for (const LinkPeriods::Period& p : periods.Degradeds)
        seen.append({p.FromMs, p.ToMs});
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(LinkPeriods::load(db.connection(), at(400), at(200)).Degradeds.isEmpty());

    struct Case {
        QString target;
        qint64 from, to;
        qint64 degradedS, downS, monitoredS;
    };
    const Case cases[] = {
        {a, 0, 400, 20 + 20 + 20 + 50, 10, 100 + 200},
        {a, 25, 45, 5 + 5, 0, 20}, // cut by the range
        {a, 120, 180, 0, 0, 0},    // not monitored
        {b, 0, 100, 30, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target.toStdString() << " " << c.from << ".." << c.to);
        const LinkStatistics s = LinkStatistics::compute(db.connection(), c.target, at(c.from),
                                                         at(c.to), at(400), at(200));
        EXPECT_EQ(s.DegradedMs, c.degradedS * 1000);
        EXPECT_EQ(s.DownMs, c.downS * 1000);
        EXPECT_EQ(s.MonitoredMs, c.monitoredS * 1000);
        if (c.monitoredS) {
            EXPECT_DOUBLE_EQ(*s.DegradedPercent, 100.0 * c.degradedS / c.monitoredS);
            EXPECT_DOUBLE_EQ(*s.AvailabilityPercent,
                             100.0 * double(c.monitoredS - c.downS) / double(c.monitoredS));
        } else {
            EXPECT_FALSE(s.DegradedPercent);
        }
    }
}
