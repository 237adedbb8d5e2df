#include "MonitorFakes.h"

#include "history/HistoryRecorder.h"
#include "history/LinkPeriods.h"
#include "metrics/LinkMetrics.h"
#include "monitor/AddrToDotted.h"
#include "monitor/MonitorHistory.h"
#include "monitor/MonitorMetrics.h"
#include "monitor/QTimerTickTimer.h"
#include "platform/Timestamp.h"
#include "support/TestFiles.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

namespace {

// The address a rig watches when a test sets none, so the expected lines can name it without
// configuring the host first.
const QString Target = "10.9.8.7";

class LinkMonitorTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so counts, mute and clock do not carry over.
    // Table tests build a local rig for each case for the same reason.
    MonitorRig Rig;
    // Reads the fixture's clock at the moment of the call and ends in a space, so the message
    // follows directly. Tests with a local rig use it too, which works because both clocks start
    // at the same instant.
    QString S() const { return Timestamp::format(Rig.Time.Now, Timestamp::Pattern::WithSpace); }

    // Start and run ticks until the first echo has been answered as scripted.
    void StartAndTick(std::initializer_list<Echo> echoes) {
        Rig.Echo.Push(echoes);
        Rig.Start();
        for (size_t i = 0; i < echoes.size(); ++i)
            Rig.Tick();
    }
    // Echo events and reports only (banner copies and the window restore included).
    QStringList Take() { return Rig.Host.Take(); }
};

TEST_F(LinkMonitorTest, StartReportsConfiguresAndLocksTheSettings) {
    Rig.Host.Settings.setTtl(77);
    Rig.Host.Settings.setLength(96);
    Rig.Host.Settings.setTimeout(3);
    Rig.Start();
    EXPECT_EQ(Take(), QStringList({"display:" + S() + "Start Line Monitoring -> " + Target,
                                   "log:" + S() + "Start Line Monitoring -> " + Target,
                                   "hint:Line Monitoring", "banner:white:Line Monitoring"}));
    EXPECT_EQ(Rig.Echo.Target, Target);
    EXPECT_EQ(Rig.Echo.TimeoutMs, 3000);
    EXPECT_EQ(Rig.Echo.Ttl, 77);
    EXPECT_EQ(Rig.Echo.Size, 96);
    EXPECT_TRUE(Rig.Timer.On);
    EXPECT_EQ(Rig.Host.Caption, "Stop");
    EXPECT_FALSE(Rig.Host.SettingsEnabled);
    EXPECT_TRUE(Rig.Monitor.FirstCheck());
    EXPECT_EQ(Rig.Echo.Sent, 0); // the first echo waits for the first tick

    Rig.Monitor.BstartStopClick();
    EXPECT_EQ(Take(), QStringList({"display:" + S() + "Stop Line Monitoring -> " + Target,
                                   "log:" + S() + "Stop Line Monitoring -> " + Target, "hint:Idle",
                                   "banner:white:Idle"}));
    EXPECT_FALSE(Rig.Timer.On);
    EXPECT_EQ(Rig.Host.Caption, "Start");
    EXPECT_TRUE(Rig.Host.SettingsEnabled);
    EXPECT_FALSE(Rig.Monitor.FirstCheck());
    EXPECT_TRUE(Rig.Monitor.LinkUp());
}

TEST_F(LinkMonitorTest, StartChecksAddressThenInterval) {
    struct Case {
        QString address;
        int interval, timeout;
        QString message; // empty: the session starts
    };
    const Case cases[] = {
        {"1.2.3", 60, 2, "Not valid IP address."},
        {" 10.9.8.7", 60, 2, "Not valid IP address."},
        {"10.9.8.7", 2, 2, "Interval muss be high that TimeOut."},
        {"10.9.8.7", 1, 2, "Interval muss be high that TimeOut."},
        {"10.9.8.7", 3, 2, ""},
        // Written as a probe URL: its own refusal, or a session over the probe.
        {"tcp://10.9.8.7", 60, 2, "Not a usable target: tcp:// needs a port: tcp://host:port."},
        {"ftp://10.9.8.7/", 60, 2, "Not a usable target: not tcp://, http://, https:// or dns://."},
        {"tcp://10.9.8.7:443", 60, 2, ""},
        {"https://gw.example.net/health", 60, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString() + " " + std::to_string(c.interval));
        MonitorRig rig;
        rig.Host.Settings.setAddress(c.address);
        rig.Host.Settings.setInterval(c.interval);
        rig.Host.Settings.setTimeout(c.timeout);
        rig.Start();
        if (c.message.isEmpty()) {
            EXPECT_EQ(rig.Host.Caption, "Stop");
            EXPECT_TRUE(rig.Timer.On);
        } else {
            EXPECT_EQ(rig.Host.Take(), QStringList{"message:" + c.message});
            EXPECT_EQ(rig.Host.Caption, "Start");
            EXPECT_FALSE(rig.Timer.On);
            EXPECT_TRUE(rig.Host.SettingsEnabled);
        }
    }
}

// Every row of the transition table: the state before, one echo, what it reports, in order, in
// the four places, and the state after. "{S}" stands for the timestamp.
TEST_F(LinkMonitorTest, TransitionTable) {
    enum class State { UpFirst, Up, Down };
    const Echo ok = ScriptedEcho::Ok(7);
    const Echo lost = ScriptedEcho::TimedOut();
    const Echo foreign = {1, Addr(10, 9, 0, 1), 2, "Destination host unreachable"};
    const QStringList upReport = {"display:{S}Link UP to 10.9.8.7",
                                  "banner:green:{S}Link UP to 10.9.8.7",
                                  "log:{S}Link UP to 10.9.8.7", "hint:{S}Link UP to 10.9.8.7"};
    const QStringList downReport = {
        "display:{S}Link DOWN to 10.9.8.7", "banner:red:{S}Link DOWN to 10.9.8.7",
        "log:{S}Link DOWN to 10.9.8.7", "hint:{S}Link DOWN to 10.9.8.7", "restore"};
    const QString okLine = "display:{S}10.9.8.7 OK -> Delay = 7 ms";
    const QString lostLine = "display:{S}0.0.0.0 Error -> Request timed out";
    const QString foreignLine = "display:{S}10.9.0.1 Error -> Destination host unreachable";
    struct Row {
        const char* name;
        State before;
        int failuresBefore; // failures already counted
        Echo echo;
        QStringList reports;
        State after;
        int countAfter;
    };
    const Row rows[] = {
        {"first success is reported up", State::UpFirst, 0, ok, upReport + QStringList{okLine},
         State::Up, 0},
        {"first failure", State::UpFirst, 0, lost, {lostLine}, State::UpFirst, 1},
        {"third failure after start", State::UpFirst, 2, lost, {lostLine}, State::UpFirst, 3},
        {"fourth failure after start: down line before error line", State::UpFirst, 3, lost,
         downReport + QStringList{lostLine}, State::Down, 0},
        {"success while up", State::Up, 0, ok, {okLine}, State::Up, 0},
        {"success after three failures clears the count", State::Up, 3, ok, {okLine}, State::Up, 0},
        {"failure while up", State::Up, 0, lost, {lostLine}, State::Up, 1},
        {"reply from another address is a failure",
         State::Up,
         1,
         foreign,
         {foreignLine},
         State::Up,
         2},
        {"fourth failure while up", State::Up, 3, foreign, downReport + QStringList{foreignLine},
         State::Down, 0},
        {"success while down", State::Down, 0, ok, upReport + QStringList{okLine}, State::Up, 0},
        {"failure while down is not counted", State::Down, 0, lost, {lostLine}, State::Down, 0},
        {"foreign reply while down", State::Down, 0, foreign, {foreignLine}, State::Down, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorRig rig;
        rig.Start();
        rig.Host.Settings.setMute(true);
        // The reply handler alone brings the link into the row's state.
        if (row.before != State::UpFirst)
            rig.Echo.Reply(ScriptedEcho::Ok());
        if (row.before == State::Down)
            for (int i = 0; i < 4; ++i)
                rig.Echo.Reply(lost);
        for (int i = 0; i < row.failuresBefore; ++i)
            rig.Echo.Reply(lost);
        rig.Host.Take();
        const bool muteBefore = rig.Host.Settings.mute();

        rig.Echo.Reply(row.echo);

        QStringList expected = row.reports;
        expected.replaceInStrings("{S}", S());
        EXPECT_EQ(rig.Host.Take(), expected);
        EXPECT_EQ(rig.Monitor.LinkUp(), row.after != State::Down);
        EXPECT_EQ(rig.Monitor.FirstCheck(), row.after == State::UpFirst);
        EXPECT_EQ(rig.Monitor.FailCount(), row.countAfter);
        EXPECT_FALSE(rig.Monitor.PingBusy());
        EXPECT_TRUE(rig.Timer.On);
        const bool wentDown = row.before != State::Down && row.after == State::Down;
        EXPECT_EQ(rig.Host.Settings.mute(), wentDown ? false : muteBefore);
        if (row.after == State::Down) {
            EXPECT_EQ(rig.Host.BannerColour, MonitorHost::Banner::Red);
        } else if (row.before != State::Up) {
            EXPECT_EQ(rig.Host.BannerColour, row.after == State::Up ? MonitorHost::Banner::Green
                                                                    : MonitorHost::Banner::White);
        }
    }
}

// Four failures in all, but with a success after the third. Only an unbroken run counts, so the
// last one makes 1, not 4, and the link stays up.
TEST_F(LinkMonitorTest, ThreeFailuresThenSuccessStartsCountingAgainFromOne) {
    const Echo lost = ScriptedEcho::TimedOut();
    Rig.Start();
    Rig.Echo.Reply(ScriptedEcho::Ok());
    for (int i = 0; i < 3; ++i)
        Rig.Echo.Reply(lost);
    Rig.Echo.Reply(ScriptedEcho::Ok());
    Rig.Echo.Reply(lost);
    EXPECT_EQ(Rig.Monitor.FailCount(), 1);
    EXPECT_TRUE(Rig.Monitor.LinkUp());
}

// The main host's return and flapping rule: unset, the designed lines; up_after= replies in a
// row before UP; flap_changes= changes said once as FLAPPING, the changes after it unsaid, with
// no alert or alarm of their own. 'o' a reply, 'x' a lost echo.
TEST_F(LinkMonitorTest, UpAfterAndFlappingOfTheMainHost) {
    const struct {
        const char* name;
        int upAfter, flapChanges;
        const char* script;
        QStringList lines;
        int saidDowns, downs, flapping;
    } rows[] = {
        {"unset: every change said",
         1,
         0,
         "oxxxxoxxxxo",
         {"Link UP", "Link DOWN", "Link UP", "Link DOWN", "Link UP"},
         2,
         2,
         0},
        {"up_after=3: three replies in a row",
         3,
         0,
         "oxxxxooxooo",
         {"Link UP", "Link DOWN", "Link UP"},
         1,
         1,
         0},
        {"up_after=3 leaves the first reply of a session as designed",
         3,
         0,
         "o",
         {"Link UP"},
         0,
         0,
         0},
        {"flap_changes=2: said once, then silent",
         1,
         2,
         "oxxxxoxxxxoxxxx",
         {"Link UP", "Link DOWN", "Link UP", "Link FLAPPING"},
         1,
         3,
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorRig rig;
        rig.Host.Settings.setSmsDelay(1);
        rig.Monitor.SetStateRule(row.upAfter, row.flapChanges, 10);
        QSignalSpy said(&rig.Monitor, &LinkMonitor::LinkWentDown);
        QSignalSpy downs(&rig.Monitor, &LinkMonitor::Unreachable);
        QSignalSpy flapping(&rig.Monitor, &LinkMonitor::LinkFlapping);
        rig.Start();
        // Each echo goes out at the ticks it waits for (a down second among them).
        for (const char* c = row.script; *c; ++c)
            rig.Echo.Reply(*c == 'o' ? ScriptedEcho::Ok() : ScriptedEcho::TimedOut());
        QStringList lines;
        for (const QString& r : rig.Host.Take())
            if (r.startsWith("display:") && r.contains(" Link "))
                lines << r.mid(r.indexOf(" Link ") + 1).section(" to ", 0, 0);
        EXPECT_EQ(lines, row.lines);
        EXPECT_EQ(said.size(), row.saidDowns);
        EXPECT_EQ(downs.size(), row.downs);
        EXPECT_EQ(flapping.size(), row.flapping);
        // The alert of each said outage; a flapping host's unsaid ones have none.
        EXPECT_EQ(rig.SmsAlerts, row.saidDowns);
    }
}

// The tick numbers at which echoes went out, for a script of results.
std::vector<int> EchoTicks(MonitorRig& rig, int ticks) {
    // A tick is listed once for each echo it sent, so two echoes on tick 2 appear as 2, 2. Ticks
    // are numbered from this call, which matches the session's own numbering only when it follows
    // the start directly.
    std::vector<int> at;
    for (int t = 0; t < ticks; ++t) {
        const int before = rig.Echo.Sent;
        rig.Tick();
        for (int i = before; i < rig.Echo.Sent; ++i)
            at.push_back(t);
    }
    return at;
}

TEST_F(LinkMonitorTest, Schedule) {
    const Echo lost = ScriptedEcho::TimedOut();
    const Echo ok = ScriptedEcho::Ok();
    struct Case {
        const char* name;
        int interval;
        std::vector<Echo> script; // then successes
        int ticks;
        std::vector<int> echoTicks;
    };
    const Case cases[] = {
        {"steady link, interval 60", 60, {}, 130, {0, 60, 120}},
        {"a failure is confirmed on every tick", 60, {lost, lost, ok}, 70, {0, 1, 2, 60}},
        {"four failures: down, then only the schedule",
         60,
         {lost, lost, lost, lost, lost},
         130,
         {0, 1, 2, 3, 60, 120}},
        {"confirmation and schedule fall on one tick",
         2,
         {lost, lost, lost, lost},
         5,
         {0, 1, 2, 2, 4}},
        {"interval 1: every tick", 1, {}, 4, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        rig.Host.Settings.setInterval(c.interval);
        rig.Host.Settings.setTimeout(0);
        for (const auto& e : c.script)
            rig.Echo.Push(e);
        rig.Start();
        EXPECT_EQ(EchoTicks(rig, c.ticks), c.echoTicks);
        EXPECT_EQ(rig.Monitor.TickCount(), c.ticks);
    }
}

// The engine's results come from the event loop: the tick waits for each echo's result with
// the timer off, then goes on where it stood, so the schedule is the one above.
TEST_F(LinkMonitorTest, TickResumesAfterEachResultFromTheEventLoop) {
    const Echo lost = ScriptedEcho::TimedOut();
    Rig.Host.Settings.setInterval(2);
    Rig.Host.Settings.setTimeout(0);
    Rig.Echo.Deferred = true;
    Rig.Echo.Push({lost, lost, lost, lost, lost});
    Rig.Start();
    std::vector<int> echoTicks;
    for (int t = 0; t < 5; ++t) {
        int sent = Rig.Echo.Sent;
        Rig.Tick();
        while (Rig.Echo.Outstanding > 0) {
            for (; sent < Rig.Echo.Sent; ++sent)
                echoTicks.push_back(t);
            EXPECT_FALSE(Rig.Timer.On);
            EXPECT_TRUE(Rig.Monitor.PingBusy());
            EXPECT_TRUE(Rig.Monitor.TickPending());
            EXPECT_EQ(Rig.Monitor.TickCount(), t); // counted once its echoes have ended
            Rig.Echo.Answer();
        }
        for (; sent < Rig.Echo.Sent; ++sent)
            echoTicks.push_back(t);
        EXPECT_TRUE(Rig.Timer.On);
        EXPECT_FALSE(Rig.Monitor.TickPending());
        EXPECT_EQ(Rig.Monitor.TickCount(), t + 1);
    }
    EXPECT_EQ(echoTicks, (std::vector<int>{0, 1, 2, 2, 4}));
    EXPECT_FALSE(Rig.Monitor.LinkUp());
    EXPECT_EQ(Rig.Monitor.DownTicks(), 3); // ticks 2, 3 and 4
}

// Stop while an echo is out drops it: no line, and no tick goes on afterwards.
TEST_F(LinkMonitorTest, StopDropsTheOutstandingEcho) {
    Rig.Echo.Deferred = true;
    Rig.Start();
    Rig.Tick();
    // Makes sure an echo really is out; otherwise the checks below would pass without anything
    // being dropped.
    ASSERT_EQ(Rig.Echo.Outstanding, 1);
    Rig.Host.Take();
    Rig.Monitor.BstartStopClick();
    EXPECT_EQ(Rig.Echo.Aborts, 1);
    EXPECT_FALSE(Rig.Monitor.PingBusy());
    EXPECT_FALSE(Rig.Monitor.TickPending());
    EXPECT_FALSE(Rig.Timer.On);
    EXPECT_EQ(Rig.Host.Take(), QStringList({"display:" + S() + "Stop Line Monitoring -> " + Target,
                                            "log:" + S() + "Stop Line Monitoring -> " + Target,
                                            "hint:Idle", "banner:white:Idle"}));
    // A tick is counted when its echoes have ended, and this one was cut off before that.
    EXPECT_EQ(Rig.Monitor.TickCount(), 0);
}

// The interval is read on every tick and may come from the settings file below its range.
TEST_F(LinkMonitorTest, IntervalBelowOneMeansEveryTick) {
    for (int interval : {0, -5}) {
        SCOPED_TRACE(interval);
        MonitorRig rig;
        rig.Host.Settings.setInterval(3);
        rig.Host.Settings.setTimeout(2);
        rig.Start();
        rig.Host.Settings.setInterval(interval);
        EXPECT_EQ(EchoTicks(rig, 3), (std::vector<int>{0, 1, 2}));
        EXPECT_TRUE(rig.Timer.On);
    }
}

TEST_F(LinkMonitorTest, CarriedFailureCountSendsTwoEchoesInTheFirstTick) {
    const Echo lost = ScriptedEcho::TimedOut();
    Rig.Echo.Push({lost, lost});
    Rig.Start();
    Rig.Tick();
    Rig.Tick();
    ASSERT_EQ(Rig.Monitor.FailCount(), 2);
    Rig.Monitor.BstartStopClick(); // Stop keeps the count
    EXPECT_EQ(Rig.Monitor.FailCount(), 2);
    // The new session begins at tick 0 with a count of 2. That tick is due by schedule and also
    // has failures to confirm, so it sends two echoes: failures three and four, and the link goes
    // down at once.
    Rig.Echo.Push({lost, lost});
    Rig.Start();
    Rig.Host.Take();
    Rig.Tick();
    // Sent runs on over both sessions: two echoes before the stop and two after it.
    EXPECT_EQ(Rig.Echo.Sent, 4);
    EXPECT_FALSE(Rig.Monitor.LinkUp());
    EXPECT_EQ(Rig.Host.Take().filter("Link DOWN to 10.9.8.7").size(), 4); // list, banner, log, hint
    EXPECT_EQ(Rig.Monitor.DownTicks(), 1); // that tick counts as the first down tick
}

TEST_F(LinkMonitorTest, DownTicksCountFromTheDownTickAndReturnToZero) {
    const Echo lost = ScriptedEcho::TimedOut();
    Rig.Host.Settings.setMute(true);
    // Down at tick 3, up again at the scheduled echo of tick 60, down again at tick 123.
    Rig.Echo.Push({lost, lost, lost, lost, ScriptedEcho::Ok(), lost, lost, lost, lost});
    Rig.Start();
    std::map<int, int> downTicks;
    for (int t = 0; t < 126; ++t) {
        Rig.Tick();
        downTicks[t] = Rig.Monitor.DownTicks();
    }
    const std::map<int, int> expected = {{2, 0},  {3, 1},  {4, 2},   {5, 3},   {59, 57},
                                         {60, 0}, {61, 0}, {122, 0}, {123, 1}, {125, 3}};
    for (const auto& [tick, count] : expected)
        EXPECT_EQ(downTicks[tick], count) << "tick " << tick;
}

TEST_F(LinkMonitorTest, StartAndStopClearDownTicks) {
    for (int i = 0; i < 4; ++i)
        Rig.Echo.Push(ScriptedEcho::TimedOut());
    Rig.Start();
    for (int t = 0; t < 4; ++t)
        Rig.Tick();
    ASSERT_EQ(Rig.Monitor.DownTicks(), 1);
    Rig.Monitor.BstartStopClick();
    EXPECT_EQ(Rig.Monitor.DownTicks(), 0);
    // Stop returns the link to up as well, so an outage does not reach into the next session.
    EXPECT_TRUE(Rig.Monitor.LinkUp());
}

TEST_F(LinkMonitorTest, SmsAlertIsDueOnceAtTheTickThatReachesTheDelay) {
    Rig.Host.Settings.setInterval(1);
    Rig.Host.Settings.setTimeout(0);
    Rig.Host.Settings.setSmsDelay(10);
    Rig.Host.Settings.setMute(true);
    Rig.Echo.Script.clear();
    for (int i = 0; i < 40; ++i)
        Rig.Echo.Push(ScriptedEcho::TimedOut());
    Rig.Start();
    std::vector<int> alertAt;
    for (int t = 0; t < 30; ++t) {
        const int before = Rig.SmsAlerts;
        Rig.Tick();
        if (Rig.SmsAlerts != before)
            alertAt.push_back(Rig.Monitor.DownTicks());
    }
    EXPECT_EQ(alertAt, std::vector<int>{10});
}

TEST_F(LinkMonitorTest, SoundAlarmByChoiceAndMute) {
    const QStringList speaker = {"tone:1400:50", "pump", "tone:1600:50", "pump",
                                 "tone:1800:50", "pump", "tone:2000:50", "pump"};
    struct Case {
        int sound;
        bool muteAfterDown;
        QStringList played; // on the next tick while down
    };
    const Case cases[] = {
        {0, false, speaker}, {1, false, {"system"}}, {2, false, {}},
        {-1, false, {}},     {0, true, {}},          {1, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sound);
        MonitorRig rig;
        rig.Host.Settings.setInterval(60);
        rig.Host.Settings.setSound(c.sound);
        rig.Host.Settings.setMute(true); // the down report unchecks it
        for (int i = 0; i < 4; ++i)
            rig.Echo.Push(ScriptedEcho::TimedOut());
        rig.Start();
        for (int t = 0; t < 4; ++t)
            rig.Tick();
        ASSERT_FALSE(rig.Monitor.LinkUp());
        EXPECT_FALSE(rig.Host.Settings.mute());
        rig.Sounder.Played.clear();
        rig.Host.Settings.setMute(c.muteAfterDown);
        rig.Tick();
        EXPECT_EQ(rig.Sounder.Played, c.played);
    }
}

TEST_F(LinkMonitorTest, UncheckingMuteDuringAnOutageSoundsTheNextTick) {
    Rig.Host.Settings.setSound(1);
    for (int i = 0; i < 4; ++i)
        Rig.Echo.Push(ScriptedEcho::TimedOut());
    Rig.Start();
    for (int t = 0; t < 4; ++t)
        Rig.Tick();
    Rig.Host.Settings.setMute(true);
    Rig.Sounder.Played.clear();
    Rig.Tick();
    Rig.Tick();
    EXPECT_TRUE(Rig.Sounder.Played.isEmpty());
    Rig.Host.Settings.setMute(false);
    Rig.Tick();
    EXPECT_EQ(Rig.Sounder.Played, QStringList{"system"});
}

// Stop and Start clicked while the alarm lets the user's events through: the old session's
// tick ends inside its own watch, and the new session runs on.
TEST_F(LinkMonitorTest, ARestartWhileTheAlarmSoundsLeavesTheNewSessionRunning) {
    Rig.Host.Settings.setSound(0);
    Rig.Host.Settings.setInterval(60);
    for (int i = 0; i < 4; ++i)
        Rig.Echo.Push(ScriptedEcho::TimedOut());
    Rig.Start();
    for (int t = 0; t < 4; ++t)
        Rig.Tick();
    ASSERT_FALSE(Rig.Monitor.LinkUp());
    Rig.Sounder.OnPump = [this] {
        Rig.Monitor.BstartStopClick();
        Rig.Monitor.BstartStopClick();
    };
    Rig.Tick();
    EXPECT_EQ(Rig.Host.Caption, "Stop");
    EXPECT_TRUE(Rig.Timer.On);
    EXPECT_TRUE(Rig.Monitor.FirstCheck());
    Rig.Echo.Push(ScriptedEcho::Ok());
    Take();
    Rig.Tick();
    EXPECT_EQ(Take(), QStringList({"display:" + S() + "Link UP to " + Target,
                                   "banner:green:" + S() + "Link UP to " + Target,
                                   "log:" + S() + "Link UP to " + Target,
                                   "hint:" + S() + "Link UP to " + Target,
                                   "display:" + S() + Target + " OK -> Delay = 3 ms"}));
}

TEST_F(LinkMonitorTest, NoSoundWhileUp) {
    Rig.Host.Settings.setSound(0);
    Rig.Start();
    for (int t = 0; t < 5; ++t)
        Rig.Tick();
    EXPECT_TRUE(Rig.Sounder.Played.isEmpty());
}

// An echo that ends without a reply event must not leave the session with its timer off.
TEST_F(LinkMonitorTest, EchoWithoutReplyEventIsAFailureAndTheSessionGoesOn) {
    struct Case {
        const char* name;
        std::function<void(ScriptedEcho&)> echo;
        QString line;
    };
    const Case cases[] = {
        {"no address",
         [](ScriptedEcho& e) {
             e.Last = {0, Addr(10, 9, 8, 7), 3, "Bad Destination"};
         },
         "0.0.0.0 Error -> Bad Destination"},
        {"exception out of the engine",
         [](ScriptedEcho&) { throw std::runtime_error("Unable to send: boom"); },
         "0.0.0.0 Error -> Unable to send: boom"},
        {"allocation failure", [](ScriptedEcho&) { throw std::bad_alloc(); },
         "0.0.0.0 Error -> std::bad_alloc"},
        {"anything else thrown", [](ScriptedEcho&) { throw 42; },
         "0.0.0.0 Error -> Echo not sent: unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        rig.Host.Settings.setInterval(60);
        for (int i = 0; i < 4; ++i)
            rig.Echo.Script.push_back([&rig, &c] { c.echo(rig.Echo); });
        rig.Start();
        rig.Host.Take();
        rig.Tick();
        EXPECT_EQ(rig.Host.Take(), QStringList{"display:" + S() + c.line});
        EXPECT_FALSE(rig.Monitor.PingBusy());
        EXPECT_TRUE(rig.Timer.On);
        EXPECT_EQ(rig.Monitor.FailCount(), 1);
        for (int t = 0; t < 3; ++t)
            rig.Tick();
        EXPECT_FALSE(rig.Monitor.LinkUp()); // four echoes that never went out: link down
        rig.Tick();
        EXPECT_TRUE(rig.Timer.On);
    }
}

// A failure inside the report (the log write) goes to the application's error report once the
// whole report is done: the tray, the window, the signals for metrics, history and alerts all
// happen, the session keeps ticking and the down state holds.
TEST_F(LinkMonitorTest, FailedLogWriteDuringLinkDownLeavesTheSessionRunning) {
    Rig.Host.Settings.setInterval(60);
    for (int i = 0; i < 4; ++i)
        Rig.Echo.Push(ScriptedEcho::TimedOut());
    Rig.Start();
    for (int t = 0; t < 3; ++t)
        Rig.Tick();
    QStringList signalled;
    QObject::connect(&Rig.Monitor, &LinkMonitor::LinkWentDown, [&] { signalled << "down"; });
    QObject::connect(&Rig.Monitor, &LinkMonitor::EchoJudged, [&] { signalled << "judged"; });
    Rig.Host.OnLog = [](const QString&) { throw std::runtime_error("Disk full"); };
    Take();
    EXPECT_THROW(Rig.Tick(), std::runtime_error);
    const QStringList events = Take();
    EXPECT_EQ(events
                  .filter(QRegularExpression("^hint:.* Link DOWN to " +
                                             QRegularExpression::escape(Target) + "$"))
                  .size(),
              1)
        << events.join('|').toStdString();
    EXPECT_TRUE(events.contains("restore"));
    EXPECT_EQ(signalled, QStringList({"down", "judged"}));
    EXPECT_TRUE(Rig.Timer.On);
    EXPECT_FALSE(Rig.Monitor.PingBusy());
    EXPECT_FALSE(Rig.Monitor.LinkUp());
    EXPECT_EQ(Rig.Monitor.FailCount(), 0);
    Rig.Host.OnLog = nullptr;
    Rig.Echo.Push(ScriptedEcho::Ok());
    for (int t = 0; t < 60; ++t)
        Rig.Tick();
    EXPECT_TRUE(Rig.Monitor.LinkUp());
}

// An outage lasts from its first failed echo to its first reply, not from the DOWN report
// (three echoes later) to the UP one: so say the metrics' down time and the history's down
// period. The session's first "Link UP" is no change of state, so no transition.
TEST_F(LinkMonitorTest, AnOutageCountsFromItsFirstFailedEchoToItsFirstReply) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LinkMetrics metrics("netvigild", "1.0");
    new MonitorMetrics(Rig.Monitor, metrics);
    HistoryRecorder recorder(dir.filePath("Netvigil.db"), HistorySettings());
    QSignalSpy opened(&recorder, &HistoryRecorder::Opened);
    recorder.open();
    ASSERT_TRUE(opened.wait(30000));
    ASSERT_TRUE(recorder.available());
    MonitorHistory history(Rig.Monitor, recorder);

    // Each echo takes a second: one answered, four lost (DOWN), one more lost, one answered.
    const QDateTime t0 = Rig.Time.Now;
    auto echo = [this](const Echo& e) {
        Rig.Echo.Script.push_back([this, e] {
            Rig.Time.Now = Rig.Time.Now.addSecs(1);
            Rig.Echo.Reply(e);
        });
    };
    echo(ScriptedEcho::Ok());
    for (int i = 0; i < 5; ++i)
        echo(ScriptedEcho::TimedOut());
    echo(ScriptedEcho::Ok());
    Rig.Host.Settings.setInterval(1);
    Rig.Host.Settings.setTimeout(0);
    Rig.Start();
    for (int t = 0; t < 20 && !Rig.Echo.Script.empty(); ++t)
        Rig.Tick();
    ASSERT_TRUE(Rig.Echo.Script.empty());
    ASSERT_TRUE(Rig.Monitor.LinkUp());

    // The first lost echo went out at t0 + 1 s, the answer came at t0 + 7 s; the DOWN report
    // was at t0 + 5 s.
    EXPECT_EQ(Rig.Monitor.OutageStart(), t0.addSecs(1));
    EXPECT_EQ(Rig.Monitor.OutageEnd(), t0.addSecs(7));
    EXPECT_DOUBLE_EQ(metrics.downSeconds(), 6.0);
    const QString text = QString::fromUtf8(metrics.exposition());
    EXPECT_TRUE(text.contains(
        "netvigil_link_transitions_total{target=\"10.9.8.7\",direction=\"down\"} 1\n"));
    EXPECT_TRUE(
        text.contains("netvigil_link_transitions_total{target=\"10.9.8.7\",direction=\"up\"} 1\n"))
        << text.toStdString();

    recorder.flushAndWait();
    const LinkPeriods periods =
        LinkPeriods::load(recorder.database().connection(), Rig.Time.Now.toMSecsSinceEpoch(),
                          recorder.sessionStartMs());
    ASSERT_EQ(periods.Downs.size(), 1);
    EXPECT_EQ(periods.Downs[0].FromMs, t0.addSecs(1).toMSecsSinceEpoch());
    EXPECT_EQ(periods.Downs[0].length(), 6000);
}

TEST(AddrToDotted, LeastSignificantByteIsTheFirstOctet) {
    struct Case {
        std::uint32_t addr;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.0.0.0"},
        {Addr(192, 168, 1, 1), "192.168.1.1"},
        {0xFFFFFFFFu, "255.255.255.255"},
        {Addr(10, 0, 200, 7), "10.0.200.7"},
        {0x0100007Fu, "127.0.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddrToDotted(c.addr), c.text);
}

} // namespace

// The tick over a real timer that may sleep through idle seconds: echoes go at the same tick
// counts as when it wakes every second, a failure is still confirmed at the next tick, and the
// timer fires far less often.
TEST(LinkMonitorSkips, IdleTicksAreSleptThroughWithoutMovingAnEcho) {
    struct Run {
        std::vector<int> echoTicks;
        int wakeUps = 0;
    };
    const auto run = [](bool skips) {
        FixedClock time{QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9))};
        Clock::setCurrent(&time);
        FakeHost host;
        host.Settings.setInterval(5);
        ScriptedEcho echo;
        QTimer qtimer;
        qtimer.setInterval(10); // a "second" of 10 ms
        QTimerTickTimer timer(qtimer);
        timer.SetSkipsAllowed(skips);
        RecordingSounder sounder;
        LinkMonitor monitor(host, host.Settings, echo, echo, timer, sounder);
        echo.Monitor = &monitor;
        Run r;
        // Echoes 1-2 answer, the third fails once (confirmed at the next tick), then all answer.
        echo.Push({ScriptedEcho::Ok(), ScriptedEcho::Ok(), ScriptedEcho::TimedOut()});
        QObject::connect(&qtimer, &QTimer::timeout, [&] {
            ++r.wakeUps;
            const int before = echo.Sent;
            monitor.TimerTimer();
            for (int i = before; i < echo.Sent; ++i)
                r.echoTicks.push_back(monitor.TickCount() - 1);
        });
        monitor.BstartStopClick();
        testfs::waitFor([&] { return r.echoTicks.size() >= 6; }, 10000);
        monitor.BstartStopClick();
        Clock::setCurrent(nullptr);
        return r;
    };
    const Run every = run(false);
    const Run skipping = run(true);
    ASSERT_GE(every.echoTicks.size(), 6u);
    ASSERT_GE(skipping.echoTicks.size(), 6u);
    const std::vector<int> first6(every.echoTicks.begin(), every.echoTicks.begin() + 6);
    EXPECT_EQ(std::vector<int>(skipping.echoTicks.begin(), skipping.echoTicks.begin() + 6), first6);
    EXPECT_EQ(first6, (std::vector<int>{0, 5, 10, 11, 15, 20}));
    EXPECT_LT(skipping.wakeUps, every.wakeUps);
}
