// The hosts judged for DEGRADED: which are, their lines, the alert's delay, and the silent end
// of one that goes down or whose session stops, and an outage's losses left to DOWN.
#include "monitor/DegradedSet.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kStart = 1'800'000'000'000;

// Five echoes a second of a path at the given loss (every nth lost) from atMs for seconds.
qint64 feed(DegradedSet& set, const QString& host, qint64 atMs, int seconds, int nthLost) {
    for (int i = 0; i < seconds * 5; ++i) {
        atMs += 200;
        EchoOutcome o;
        o.Time = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
        o.Target = host;
        o.Success = nthLost == 0 || i % nthLost != 0;
        o.RoundTripUs = 20'000;
        set.judged(o);
    }
    return atMs;
}

// One host, gw, judged over a window of a minute; its lines go to *lines.
void judgeOneHost(DegradedSet& set, QStringList* lines, DegradedSettings s = {}) {
    s.WindowMinutes = 1;
    set.setSettings(s);
    set.setHosts({"gw"}, "main");
    QObject::connect(&set, &DegradedSet::line, [lines](const QString& l) { *lines << l; });
}

TEST(DegradedSet, WhichHostsAreJudged) {
    const struct {
        bool main, targets;
        QStringList judged;
    } cases[] = {
        {false, true, {"gw", "nas"}}, // unset: the extra targets, not the main host
        {true, true, {"gw", "main", "nas"}},
        {true, false, {"main"}},
        {false, false, {}},
    };
    for (const auto& c : cases) {
        DegradedSet set;
        DegradedSettings s;
        s.Main = c.main;
        s.Targets = c.targets;
        set.setSettings(s);
        set.setHosts({"gw", "nas"}, "main");
        EXPECT_EQ(set.hosts(), c.judged) << c.main << c.targets;
    }
}

TEST(DegradedSet, RaisedAndClearedWithTheirLinesAndTheAlertAfterItsDelay) {
    DegradedSet set;
    DegradedSettings s;
    s.AlertAfterMinutes = 0;
    QStringList lines, due;
    judgeOneHost(set, &lines, s);
    QList<std::pair<QString, bool>> cleared;
    QObject::connect(&set, &DegradedSet::AlertDue, [&](const QString& h) { due << h; });
    QObject::connect(&set, &DegradedSet::Cleared, [&](const QString& h, const QDateTime& at) {
        cleared.append({h, at.isValid()});
    });

    qint64 t = feed(set, "gw", kStart, 60, 0);
    t = feed(set, "main", t, 60, 2); // not judged: nothing of it
    t = feed(set, "gw", t, 30, 2);   // half lost
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Link DEGRADED to gw: loss ")) << lines[0].toStdString();
    EXPECT_TRUE(set.degraded("gw"));
    ASSERT_TRUE(testfs::waitFor([&] { return due == QStringList{"gw"}; }));
    feed(set, "gw", t, 120, 0);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("Link HEALTHY to gw after 00:0")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" degraded"));
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_TRUE(cleared[0].second);

    // Degraded again, then down, or the session stops: it ends without a line.
    for (const bool down : {true, false}) {
        t = feed(set, "gw", t + 60'000, 30, 2);
        ASSERT_TRUE(set.degraded("gw"));
        const qsizetype before = lines.size();
        down ? set.wentDown("gw") : set.stop();
        EXPECT_FALSE(set.degraded("gw"));
        EXPECT_EQ(lines.size(), before);
        ASSERT_FALSE(cleared.isEmpty());
        EXPECT_FALSE(cleared.last().second);
        t = feed(set, "gw", t, 120, 0);
    }
}

// A host that went down loses every echo until it answers again: those losses are the outage's,
// so the window that follows the outage holds none of them.
TEST(DegradedSet, AnOutagesLostEchoesAreNotJudged) {
    DegradedSet set;
    QStringList lines;
    judgeOneHost(set, &lines);
    qint64 t = feed(set, "gw", kStart, 60, 0);
    set.wentDown("gw");
    t = feed(set, "gw", t, 30, 1); // every echo lost
    feed(set, "gw", t, 60, 0);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    EXPECT_FALSE(set.degraded("gw"));
    // Without the down, the same losses are the window's.
    feed(set, "gw", t + 120'000, 30, 1);
    EXPECT_TRUE(set.degraded("gw"));
}

// A late reply after a down: one to an echo sent before the down says nothing of the outage,
// whose losses stay unjudged; one to an echo of the outage ends it, and a path whose every echo
// is answered late (slower than the ceiling) reads as slow.
TEST(DegradedSet, LateRepliesAfterADown) {
    DegradedSet set;
    QStringList lines;
    judgeOneHost(set, &lines);
    const auto at = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); };
    const auto late = [&](qint64 sentMs, qint64 atMs) {
        EchoOutcome o;
        o.Time = at(atMs);
        o.Target = "gw";
        o.Success = o.Late = true;
        o.RoundTripUs = (atMs - sentMs) * 1000;
        set.answeredLate(o);
    };
    qint64 t = feed(set, "gw", kStart, 60, 0);
    const qint64 beforeDown = t - 1000;
    set.wentDown("gw");
    t = feed(set, "gw", t, 10, 1);
    late(beforeDown, t + 100); // still down: not judged
    t = feed(set, "gw", t + 200, 10, 1);
    EXPECT_TRUE(lines.isEmpty());
    // From here on every echo is lost at its 3 s deadline and answered 3.5 s after its send:
    // each 200 ms one loss is judged and one late reply comes, in the order of their times.
    for (int i = 0; i < 5 * 60 && lines.isEmpty(); ++i) {
        t += 200;
        EchoOutcome lost;
        lost.Time = at(t);
        lost.Target = "gw";
        set.judged(lost);
        late(t - 3500, t);
    }
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Link DEGRADED to gw: round trip median 3"))
        << lines[0].toStdString();
}

} // namespace
