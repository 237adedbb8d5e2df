// The monitor with the real echo engine against a host in a network namespace of our own:
// an outage is reported down after four failed echoes, alarms run while it lasts, and the
// link comes back up.

#include "PingedMonitor.h"

#include "fixtures/NetnsTopology.h"
#include "platform/EventLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The fake window, but with the real log file.
class LoggingHost : public FakeHost {
public:
    EventLog Log;
    void WriteLog(const QString& text) override {
        FakeHost::WriteLog(text);
        Log.appendLine(text);
    }
};

TEST(MonitorNetns, OutageIsReportedDownAlarmedAndUpAgain) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    auto net = nvtest::NetnsTopology::create(&error);
    ASSERT_TRUE(net) << error.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FixedClock time;
    Clock::setCurrent(&time);
    const auto restoreClock = qScopeGuard([] { Clock::setCurrent(nullptr); });

    LoggingHost host;
    host.Log.open(dir.filePath("Netvigil.log"));
    host.Settings.setAddress(nvtest::NetnsTopology::targetAddress());
    host.Settings.setInterval(2);
    host.Settings.setTimeout(1);
    host.Settings.setSmsDelay(3);
    host.Settings.setSound(0);
    PingedMonitor rig(host);
    LinkMonitor& monitor = rig.Monitor;
    std::vector<int> smsAt;
    QObject::connect(&monitor, &LinkMonitor::SmsAlertDue,
                     [&] { smsAt.push_back(monitor.DownTicks()); });

    // Ticks are driven here, one after the other; only the echoes take real time.
    int echoes = 0;
    auto tick = [&] {
        ASSERT_TRUE(rig.Timer.On);
        rig.Tick();
    };
    const QString target = host.Settings.address();
    const QString S = Timestamp::format(time.Now, Timestamp::Pattern::WithSpace);
    auto errorLines = [&] { return host.Events.filter(" Error -> ").size(); };

    monitor.BstartStopClick();
    tick();
    ASSERT_TRUE(host.Events.contains("display:" + S + "Link UP to " + target))
        << host.Events.join("\n").toStdString();
    EXPECT_EQ(host.Events.filter(QRegularExpression("OK -> Delay = \\d+ ms$")).size(), 1);
    tick();
    tick();
    ASSERT_EQ(errorLines(), 0);

    // Cut: four failed echoes, the down report before the fourth error line.
    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    host.Events.clear();
    for (int t = 0; t < 12 && monitor.LinkUp(); ++t)
        tick();
    ASSERT_FALSE(monitor.LinkUp()) << host.Events.join("\n").toStdString();
    const QStringList displayed = host.Events.filter("display:");
    ASSERT_EQ(errorLines(), 4) << displayed.join("\n").toStdString();
    ASSERT_GE(displayed.size(), 2);
    EXPECT_EQ(displayed.at(displayed.size() - 2), "display:" + S + "Link DOWN to " + target);
    EXPECT_TRUE(displayed.last().contains(" Error -> "));
    EXPECT_EQ(host.Hint, S + "Link DOWN to " + target);
    EXPECT_EQ(host.BannerColour, MonitorHost::Banner::Red);
    EXPECT_TRUE(host.Events.contains("restore"));
    echoes = errorLines();

    // The down tick sounded; so does every following one, and the SMS alert is due at the third.
    EXPECT_EQ(rig.Sounder.Played.filter("tone:").size(), 4);
    rig.Sounder.Played.clear();
    for (int t = 0; t < 4; ++t)
        tick();
    EXPECT_EQ(rig.Sounder.Played.filter("tone:").size(), 4 * 4);
    EXPECT_EQ(rig.Sounder.Played.mid(0, 8),
              QStringList({"tone:1400:50", "pump", "tone:1600:50", "pump", "tone:1800:50", "pump",
                           "tone:2000:50", "pump"}));
    EXPECT_EQ(smsAt, std::vector<int>{3});
    EXPECT_EQ(monitor.DownTicks(), 5);
    EXPECT_GT(errorLines(), echoes); // echoes still go out on the schedule, uncounted
    EXPECT_EQ(rig.Ping.Tag(), 0);

    // Restore: the first answered echo reports the link up.
    ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    for (int t = 0; t < 20 && !monitor.LinkUp(); ++t)
        tick();
    ASSERT_TRUE(monitor.LinkUp()) << host.Events.join("\n").toStdString();
    EXPECT_EQ(host.Hint, S + "Link UP to " + target);
    EXPECT_EQ(host.BannerColour, MonitorHost::Banner::Green);
    tick();
    EXPECT_EQ(monitor.DownTicks(), 0);

    monitor.BstartStopClick();
    host.Log.close();
    QFile log(dir.filePath("Netvigil.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray expected =
        (S + "Start Line Monitoring -> " + target + "\r\n" + S + "Link UP to " + target + "\r\n" +
         S + "Link DOWN to " + target + "\r\n" + S + "Link UP to " + target + "\r\n" + S +
         "Stop Line Monitoring -> " + target + "\r\n")
            .toUtf8();
    EXPECT_EQ(log.readAll(), expected);
}

// Stop (and the program's end) while an echo is out do what the user means at once: the echo is
// dropped without a line, the timer stays off, and the next session sees only its own echoes.
TEST(MonitorNetns, StopDuringAnOutstandingEchoDropsItWithoutALine) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    auto net = nvtest::NetnsTopology::create(&error);
    ASSERT_TRUE(net) << error.toStdString();
    for (const bool programEnds : {false, true}) {
        SCOPED_TRACE(programEnds ? "program ends" : "Stop");
        ASSERT_TRUE(net->setTargetIgnoresEchoes(true)) << net->lastError().toStdString();
        FakeHost host;
        host.Settings.setAddress(nvtest::NetnsTopology::targetAddress());
        host.Settings.setInterval(30);
        host.Settings.setTimeout(20);
        PingedMonitor rig(host);
        rig.Monitor.BstartStopClick();
        rig.Monitor.TimerTimer();
        ASSERT_TRUE(rig.Monitor.PingBusy());
        ASSERT_EQ(rig.Ping.Engine()->PendingPings(), 1);
        host.Events.clear();

        if (programEnds)
            rig.Monitor.Halt();
        else
            rig.Monitor.BstartStopClick();
        EXPECT_EQ(rig.Ping.Engine()->PendingPings(), 0);
        EXPECT_FALSE(rig.Monitor.PingBusy());
        EXPECT_FALSE(rig.Monitor.TickPending());
        EXPECT_FALSE(rig.Timer.On);
        EXPECT_TRUE(host.Events.filter(" Error -> ").isEmpty());
        if (!programEnds) {
            ASSERT_FALSE(host.Events.isEmpty());
            EXPECT_TRUE(host.Events.first().contains("Stop Line Monitoring -> "));
        }

        // The next session's first echo is answered and is the only echo line.
        ASSERT_TRUE(net->setTargetIgnoresEchoes(false)) << net->lastError().toStdString();
        if (programEnds)
            rig.Monitor.BstartStopClick(); // the halted session still shows "Stop"
        rig.Monitor.BstartStopClick();
        host.Events.clear();
        rig.Tick();
        const QStringList echoLines = host.Events.filter(QRegularExpression(" (OK|Error) -> "));
        ASSERT_EQ(echoLines.size(), 1) << host.Events.join("\n").toStdString();
        EXPECT_TRUE(echoLines.first().contains(" OK -> Delay = "));
    }
}

} // namespace
