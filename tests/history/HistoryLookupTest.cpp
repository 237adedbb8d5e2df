// The status page's small reads of the history: recent events, one target's echoes within a
// range and a row limit, the oldest echo.
#include "HistoryTestSupport.h"

#include "history/HistoryLookup.h"

#include <QTemporaryDir>

using namespace historytest;

namespace {

// Stores ten echoes of one target, one of another and three link events in a new database, then
// reads them back through HistoryLookup on the same connection. The expected figures follow from
// how the rows are made: echo i lies i seconds after kT0 and is lost when i is a multiple of 3,
// otherwise it takes 5 + i ms.
TEST(HistoryLookup, ReadsEventsNewestFirstAndOneTargetsEchoesWithinTheirBounds) {
    QTemporaryDir dir;
    HistoryDatabase db;
    ASSERT_EQ(db.open(dir.filePath("Netvigil.db")), "");
    // With no echo stored yet, the result tests false.
    EXPECT_FALSE(HistoryLookup::oldestEchoMs(db.connection()));
    QVector<EchoRecord> echoes;
    for (int i = 0; i < 10; ++i)
        echoes.append(i % 3 ? ok(kT0 + i * 1000, 5 + i) : lost(kT0 + i * 1000));
    echoes.append(ok(kT0 + 4500, 99, "10.9.9.9")); // another target, between them
    ASSERT_EQ(db.write(echoes,
                       {{kT0, LinkEvent::SessionStarted, "10.201.2.2"},
                        {kT0 + 3000, LinkEvent::LinkDown, "10.201.2.2"},
                        {kT0 + 8000, LinkEvent::LinkUp, "10.201.2.2"}},
                       {}),
              "");

    // The limit of 2 drops the oldest of the three, SessionStarted.
    const QVector<EventRecord> events = HistoryLookup::recentEvents(db.connection(), 2);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].Kind, LinkEvent::LinkUp);
    EXPECT_EQ(events[0].TimeMs, kT0 + 8000);
    EXPECT_EQ(events[1].Kind, LinkEvent::LinkDown);
    EXPECT_EQ(events[1].Target, "10.201.2.2");

    // [from, to), this target only, oldest first, at most maxRows.
    QString error;
    QVector<EchoRecord> rows =
        HistoryLookup::echoes(db.connection(), "10.201.2.2", kT0 + 3000, kT0 + 7000, 100, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Echoes 3 to 6: the one at 7 s falls on the open end, and the one at 4.5 s is another
    // target's.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].TimeMs, kT0 + 3000);
    EXPECT_FALSE(rows[0].Success());
    // Echo 4 took 5 + 4 = 9 ms, kept in microseconds.
    EXPECT_EQ(rows[1].RoundTripUs, 9000);
    EXPECT_EQ(rows[3].TimeMs, kT0 + 6000);
    EXPECT_EQ(HistoryLookup::echoes(db.connection(), "10.201.2.2", kT0, kT0 + 10000, 3).size(), 3);
    EXPECT_EQ(HistoryLookup::echoes(db.connection(), "10.9.9.9", kT0, kT0 + 10000, 100).size(), 1);
    EXPECT_TRUE(
        HistoryLookup::echoes(db.connection(), "10.1.1.1", kT0, kT0 + 10000, 100).isEmpty());
    // Echo 0 was lost, yet it counts as the oldest.
    EXPECT_EQ(HistoryLookup::oldestEchoMs(db.connection()), kT0);
}

} // namespace
