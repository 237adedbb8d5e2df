// The history of a real monitoring session against a responder in a network namespace of our
// own that drops every fourth echo and answers the others 20 ms late: the stored rows give
// exactly 25 % loss, the statistics agree with iputils ping's formulas computed here from those
// rows, and iputils ping itself sees the same loss from the same responder.

#include "HistoryTestSupport.h"

#include "fixtures/NetnsTopology.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "history/LinkStatistics.h"
#include "monitor/MonitorHistory.h"
#include "monitor/PingedMonitor.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

TEST(HistoryNetns, StatisticsAgreeWithPingOverTheSameEchoes) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    auto net = nvtest::NetnsTopology::create(&error);
    ASSERT_TRUE(net) << error.toStdString();
    ASSERT_TRUE(net->startResponder(20, nvtest::NetnsTopology::Junk::DropFourth))
        << net->lastError().toStdString();

    QTemporaryDir dir;
    HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), {});
    QStringList problems;
    QObject::connect(&recorder, &HistoryRecorder::Problem,
                     [&](const QString& line) { problems << line; });
    historytest::openAndWait(recorder);
    ASSERT_TRUE(recorder.available());

    FakeHost host;
    host.Settings.setAddress(nvtest::NetnsTopology::targetAddress());
    host.Settings.setInterval(2);
    host.Settings.setTimeout(1);
    PingedMonitor rig(host);
    LinkMonitor& monitor = rig.Monitor;
    MonitorHistory history(monitor, recorder);
    int echoes = 0;
    QObject::connect(&monitor, &LinkMonitor::EchoJudged, [&] { ++echoes; });

    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    monitor.BstartStopClick();
    ASSERT_TRUE(monitor.Running()) << host.Events.join("\n").toStdString();
    // A lost echo is confirmed by an extra one on the next tick, which may fall on a scheduled
    // one: stop at a whole number of fours.
    while (echoes < 40 || echoes % 4 != 0)
        rig.Tick();
    monitor.BstartStopClick();
    recorder.flushAndWait();
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    const qint64 to = QDateTime::currentMSecsSinceEpoch() + 1;

    // iputils ping's summary, from the stored rows.
    QSqlQuery q(recorder.database().connection());
    ASSERT_TRUE(q.exec("SELECT status, rtt FROM echoes ORDER BY key"));
    int sent = 0, received = 0;
    double tsum = 0, tsum2 = 0, tmin = 1e9, tmax = 0;
    // Kernel receive times against send times, as ping reads them: microseconds, not whole
    // milliseconds (which were truncated, 0.4 ms short on average).
    int fractional = 0;
    while (q.next()) {
        ++sent;
        if (q.value(0).toInt() != 0)
            continue;
        const double rtt = q.value(1).toDouble() / 1000.0; // stored in microseconds
        if (rtt != std::floor(rtt))
            ++fractional;
        ++received;
        tsum += rtt;
        tsum2 += rtt * rtt;
        tmin = std::min(tmin, rtt);
        tmax = std::max(tmax, rtt);
    }
    ASSERT_EQ(sent, echoes);
    EXPECT_GT(fractional, received / 2);
    EXPECT_EQ(received * 4, sent * 3);
    const double avg = tsum / received;
    const double mdev = std::sqrt(tsum2 / received - avg * avg);
    EXPECT_GE(tmin, 20);

    const LinkStatistics s = LinkStatistics::compute(recorder.database().connection(), from, to, to,
                                                     recorder.sessionStartMs());
    EXPECT_EQ(s.Sent, sent);
    EXPECT_EQ(s.Received, received);
    EXPECT_DOUBLE_EQ(s.LossPercent, 25.0);
    EXPECT_DOUBLE_EQ(s.LossPercent, double(sent - received) * 100 / sent);
    EXPECT_DOUBLE_EQ(s.MinMs, tmin);
    EXPECT_DOUBLE_EQ(s.MaxMs, tmax);
    EXPECT_NEAR(s.AvgMs, avg, 1e-9);
    EXPECT_NEAR(s.MdevMs, mdev, 1e-9);
    EXPECT_EQ(s.Outages, 0);
    EXPECT_DOUBLE_EQ(*s.AvailabilityPercent, 100.0);

    // iputils ping against the same responder (its count goes on from our fours): the same loss,
    // and round trips of the same size.
    QProcess p;
    p.start("ping",
            {"-n", "-c", "8", "-i", "0.2", "-W", "1", nvtest::NetnsTopology::targetAddress()});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains("8 packets transmitted, 6 received, 25% packet loss"))
        << out.toStdString();
    const auto m = QRegularExpression(R"(= ([\d.]+)/([\d.]+)/([\d.]+)/([\d.]+) ms)").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_GE(m.captured(1).toDouble(), 20.0);
    EXPECT_NEAR(m.captured(2).toDouble(), s.AvgMs, 10.0);
}
