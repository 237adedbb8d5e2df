// The status page's figures from the history: each target's own loss, availability and
// chart, never another's.

#include "HistoryTestSupport.h"

#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "monitor/HistoryStatusSource.h"

#include <QTemporaryDir>

using namespace historytest;

namespace {

constexpr char kMain[] = "10.201.2.2";
constexpr char kExtra[] = "2001:db8::7";

class TwoTargets : public LinkStateView {
public:
    QVector<TargetStatus> targets() const override {
        return {{kMain, TargetStatus::State::Up, kT0, 20.0},
                {kExtra, TargetStatus::State::Up, kT0, 40.0}};
    }
};

} // namespace

TEST(HistoryStatusSource, EachTargetHasItsOwnFiguresAndChart) {
    QTemporaryDir dir;
    // An hour at one echo a second each; the extra target down for its last ten minutes.
    ManualClock clock(kT0);
    HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), {});
    historytest::openAndWait(recorder);
    recorder.recordEvent(LinkEvent::SessionStarted, kMain);
    for (qint64 t = kT0; t < kT0 + 60 * kMinute; t += 1000) {
        recorder.recordEcho(ok(t, 20, kMain));
        recorder.recordEcho(t >= kT0 + 50 * kMinute ? lost(t + 500, kExtra)
                                                    : ok(t + 500, 40, kExtra));
    }
    clock.Ms = kT0 + 60 * kMinute;
    recorder.recordEvent(LinkEvent::LinkDown, kExtra,
                         QDateTime::fromMSecsSinceEpoch(kT0 + 50 * kMinute));
    recorder.flushAndWait();

    TwoTargets state;
    HistoryStatusSource source(state, &recorder);
    StatusSource::Ask ask;
    ask.WindowsMs = {3600000, 86400000};
    ask.ChartMs = 3600000;
    ask.ChartColumns = 120;
    const StatusReport r = source.report(ask);
    ASSERT_EQ(r.Targets.size(), 2);
    const TargetReport& main = r.Targets[0];
    const TargetReport& extra = r.Targets[1];
    EXPECT_EQ(main.Windows[0].Sent, 3600);
    EXPECT_DOUBLE_EQ(*main.Windows[0].LossPercent, 0);
    EXPECT_DOUBLE_EQ(*main.Windows[1].AvailabilityPercent, 100);
    EXPECT_EQ(extra.Windows[0].Sent, 3600);
    EXPECT_NEAR(*extra.Windows[0].LossPercent, 100.0 / 6, 1e-9);
    EXPECT_NEAR(*extra.Windows[1].AvailabilityPercent, 100.0 * 5 / 6, 0.01);
    // The extra target's outage is drawn on its chart only.
    EXPECT_TRUE(main.Chart.Downs.isEmpty());
    ASSERT_EQ(extra.Chart.Downs.size(), 1);
    EXPECT_EQ(extra.Chart.Downs[0].FromMs, kT0 + 50 * kMinute);
    double mainTop = 0, extraTop = 0;
    for (const PageChartColumn& c : main.Chart.Columns)
        mainTop = std::max(mainTop, c.MaxMs.value_or(0));
    for (const PageChartColumn& c : extra.Chart.Columns)
        extraTop = std::max(extraTop, c.MaxMs.value_or(0));
    EXPECT_DOUBLE_EQ(mainTop, 20);
    EXPECT_DOUBLE_EQ(extraTop, 40);
}
