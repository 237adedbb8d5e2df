// Raw rows older than keep_days go; the minute summaries and the link events stay.

#include "HistoryTestSupport.h"

#include "history/HistoryRecorder.h"
#include "history/HistorySettings.h"
#include "history/HistoryTexts.h"
#include "settings/ConfFile.h"

#include "support/TestFiles.h"
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace historytest;

// Rows are recorded with the clock set back by the age under test, then the clock jumps to kT0 and
// a prune runs. Raw echoes and alerts depend on the age; summaries and events must survive in each
// case.
TEST(HistoryRetention, RawRowsOlderThanKeepDaysGoAggregatesStay) {
    struct Case {
        int keepDays;
        qint64 ageMs;
        bool rawKept;
    };
    const Case cases[] = {
        {90, 0, true},
        {90, 89 * kDay, true},
        {90, 90 * kDay, true}, // exactly keep_days old: kept
        {90, 90 * kDay + kMinute, false},
        {90, 400 * kDay, false},
        {1, kDay - kMinute, true},
        {1, kDay + kMinute, false},
        {365, 200 * kDay, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keepDays << " days, age " << c.ageMs);
        QTemporaryDir dir;
        // Declared before the recorder, the clock is in place when the recorder is built and is
        // destroyed after it.
        ManualClock clock(kT0 - c.ageMs);
        HistorySettings settings;
        settings.KeepDays = c.keepDays;
        HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), settings);
        historytest::openAndWait(recorder);
        recorder.recordEvent(LinkEvent::SessionStarted, "10.0.0.1");
        recorder.recordEcho(ok(clock.Ms, 12));
        // A lost echo counts as sent but not as received, hence the sums of 2 and 1 below.
        recorder.recordEcho(lost(clock.Ms + 1));
        recorder.recordAlert("35988", true);
        // The rows must be in the file before the clock moves, or the prune could run without
        // them.
        recorder.flushAndWait();

        clock.Ms = kT0; // time passes without waiting
        recorder.prune();
        ASSERT_TRUE(testfs::waitFor([&] { return !recorder.pruning(); }));
        HistoryDatabase& db = recorder.database();
        EXPECT_EQ(count(db, "SELECT count(*) FROM echoes"), c.rawKept ? 2 : 0);
        EXPECT_EQ(count(db, "SELECT count(*) FROM alerts"), c.rawKept ? 1 : 0);
        EXPECT_EQ(count(db, "SELECT sum(sent) FROM summaries"), 2);
        EXPECT_EQ(count(db, "SELECT sum(received) FROM summaries"), 1);
        EXPECT_EQ(count(db, "SELECT count(*) FROM events"), 1);
    }
}

// Lowering keep_days on a full file: the backlog goes in small steps on the writer after the
// open, and the freed pages go back to the file
// system, for a file made now and for one made before incremental vacuuming.
TEST(HistoryRetention, ABacklogIsPrunedInStepsAndTheSpaceGivenBack) {
    for (const bool olderFile : {false, true}) {
        SCOPED_TRACE(olderFile ? "older file" : "new file");
        QTemporaryDir dir;
        const QString file = dir.filePath(HistoryTexts::kFileName);
        // Rows run from nearly 84 days old to one day old, so keeping 7 days removes about 77/83
        // of them: some 3.7 steps' worth, which a single step can't clear.
        constexpr int kRows = 4 * HistoryRecorder::kPruneRowsPerStep;
        {
            HistoryDatabase db;
            ASSERT_EQ(db.open(file), "");
            QVector<EchoRecord> rows;
            for (int i = kRows - 1; i >= 0; --i) // 83 days, oldest first, the newest a day old
                rows.append(ok(kT0 - kDay - qint64(i) * (83 * kDay / kRows), 1 + i % 50));
            ASSERT_EQ(db.write(rows, {}, {}), "");
            if (olderFile) {
                QSqlQuery q(db.connection());
                ASSERT_TRUE(q.exec("PRAGMA auto_vacuum=NONE") && q.exec("VACUUM"));
            }
        }
        const qint64 sizeBefore = QFileInfo(file).size();
        ManualClock clock(kT0);
        HistorySettings settings;
        settings.KeepDays = 7;
        HistoryRecorder recorder(file, settings);
        historytest::openAndWait(recorder);
        HistoryDatabase& db = recorder.database();
        // The backlog must still be going once the open has finished: opening doesn't wait for it.
        ASSERT_TRUE(recorder.pruning());
        ASSERT_TRUE(testfs::waitFor([&] { return !recorder.pruning(); }));
        // Echo keys count in thousandths of a millisecond, so the cutoff is scaled by 1000:
        // 1772287200000 ms becomes 1772287200000000. A bare millisecond value would match no row
        // and the check would pass for nothing.
        EXPECT_EQ(count(db, "SELECT count(*) FROM echoes WHERE key < " +
                                QString::number((kT0 - 7 * kDay) * 1000)),
                  0);
        // The rows between one and seven days old remain, so a prune that emptied the table would
        // fail here.
        EXPECT_GT(count(db, "SELECT count(*) FROM echoes"), 0);
        // Deleted rows leave free pages inside the file; none may be left, as only pages handed
        // back make it smaller.
        EXPECT_EQ(count(db, "PRAGMA freelist_count"), 0);
        // About a third of the file was raw echoes (the minute summaries stay).
        EXPECT_LT(QFileInfo(file).size(), sizeBefore * 4 / 5) << sizeBefore;
    }
}

TEST(HistorySettings, KeepDaysAndTheBoundFromTheConfFile) {
    struct Case {
        const char* key;
        const char* value; // nullptr: unset
        int expected;
        bool problem;
    };
    const char* days = HistoryTexts::kKeepDaysKey;
    const char* fast = HistoryTexts::kKeepDaysFastKey;
    const char* mb = HistoryTexts::kMaxMbKey;
    // A value out of range or not a number gives the default and one problem line; it isn't
    // clamped to the nearest limit, so 36501 days becomes 90. Blanks around a number are accepted.
    const Case cases[] = {
        {days, nullptr, 90, false}, {days, "30", 30, false},     {days, " 7 ", 7, false},
        {days, "0", 90, true},      {days, "-5", 90, true},      {days, "many", 90, true},
        {days, "36501", 90, true},  {fast, nullptr, 3, false},   {fast, "1", 1, false},
        {fast, "0", 3, true},       {mb, nullptr, 1024, false},  {mb, "200", 200, false},
        {mb, "0", 1024, true},      {mb, "2000000", 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "(unset)"));
        ConfFile conf;
        // An unset key is left out of the file altogether, which must give the default without a
        // problem.
        if (c.value)
            conf.setValue(c.key, c.value);
        QStringList problems;
        const HistorySettings s = HistorySettings::read(conf, &problems);
        // This compares pointers, not text. It works because the cases hold the very pointers in
        // days, fast and mb; a key spelled out as a literal in a case could fall through to MaxMb.
        const int got = c.key == days ? s.KeepDays : c.key == fast ? s.KeepDaysFast : s.MaxMb;
        EXPECT_EQ(got, c.expected);
        // The other two keys are unset in each case and add no problem, so the count belongs to
        // the key under test.
        EXPECT_EQ(problems.size(), c.problem ? 1 : 0);
    }
}
