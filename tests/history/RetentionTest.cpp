// Raw rows older than keep_days go; the per-minute figures and the link events stay.

#include "HistoryTestSupport.h"

#include "history/HistoryRecorder.h"
#include "history/HistorySettings.h"
#include "history/HistoryTexts.h"
#include "settings/ConfFile.h"

#include <QTemporaryDir>

using namespace historytest;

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
        ManualClock clock(kT0 - c.ageMs);
        HistorySettings settings;
        settings.KeepDays = c.keepDays;
        HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), settings);
        recorder.open();
        recorder.recordEvent(LinkEvent::SessionStarted, "10.0.0.1");
        recorder.recordEcho(ok(clock.Ms, 12));
        recorder.recordEcho(lost(clock.Ms + 1));
        recorder.recordAlert("35988", true);
        recorder.flush();

        clock.Ms = kT0; // time passes without waiting
        recorder.prune();
        HistoryDatabase& db = recorder.database();
        EXPECT_EQ(count(db, "SELECT count(*) FROM echoes"), c.rawKept ? 2 : 0);
        EXPECT_EQ(count(db, "SELECT count(*) FROM alerts"), c.rawKept ? 1 : 0);
        EXPECT_EQ(count(db, "SELECT sum(sent) FROM minutes"), 2);
        EXPECT_EQ(count(db, "SELECT sum(received) FROM minutes"), 1);
        EXPECT_EQ(count(db, "SELECT count(*) FROM events"), 1);
    }
}

TEST(HistorySettings, KeepDaysFromTheConfFile) {
    struct Case {
        const char* value; // nullptr: unset
        int keepDays;
        bool problem;
    };
    const Case cases[] = {{nullptr, 90, false}, {"30", 30, false}, {" 7 ", 7, false},
                          {"0", 90, true},      {"-5", 90, true},  {"many", 90, true},
                          {"36501", 90, true}};
    for (const Case& c : cases) {
        ConfFile conf;
        if (c.value)
            conf.setValue(HistoryTexts::kKeepDaysKey, c.value);
        QStringList problems;
        EXPECT_EQ(HistorySettings::read(conf, &problems).KeepDays, c.keepDays) << c.value;
        EXPECT_EQ(problems.size(), c.problem ? 1 : 0) << c.value;
    }
}
