/*
 * Plays SMS alerts, which go out as mail to a gateway address, against a recording host and a
 * scripted SMTP client, and compares the requests and the reported lines as exact lists. Some
 * tests drive SmsAlert directly; others put the link monitor or the alert policy in front of it,
 * so that outages, repeats, recoveries and a lost uplink raise the messages. The client's
 * completions come through the event loop: a test sets up the host and script, starts the alert,
 * and drains the mailer before it looks at final results. State between those steps, such as a
 * running or waiting alert, can be seen only before the drain.
 */
#include "SmsFakes.h"

#include "BuildConfig.h"
#include "monitor/MonitorFakes.h"
#include "platform/ErrorReport.h"
#include "support/TestFiles.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

// The recipient as the mailer logs it: the bare number, an at sign and the gateway domain from the
// build configuration, so the expectations follow a change of domain.
QString At(const QString& number) {
    return number + "@" + BuildConfig::kSmsGatewayDomain;
}

// Builds the log that ScriptedMailer writes, one "step:address" entry per request. The steps must
// be spelled as RequestName gives them: Exchange("35988", {"Connect", "Quit"}) gives two entries,
// both ending in the address of 35988.
QStringList Exchange(const QString& number, const QStringList& steps) {
    QStringList out;
    for (const auto& s : steps)
        out << s + ":" + At(number);
    return out;
}

// The order of a plain exchange that succeeds. It opens with Helo; a login or StartTls changes the
// opening to Ehlo, so tests with those settings spell out their own steps.
const QStringList kFull = {"Connect", "Helo", "MailFrom", "RcptTo", "Data", "Quit"};

// Compared as a whole string, so the blank before the exclamation mark is part of the expected
// line.
QString Sent(const QString& n) {
    return "SMS send to " + At(n) + " !";
}
// The failure line without a reason. Tests that expect one append it in brackets after this text.
QString Failed(const QString& n) {
    return "Error! SMS to " + At(n) + " not send !";
}

// Runs whole alerts from start to idle and checks which requests a given pattern of failures leads
// to. After a failed step the exchange goes straight to Quit, and the number's line comes only
// once that Quit is settled.
TEST(SmsAlertTest, DispatchTable) {
    struct Case {
        const char* name;
        QStringList items;
        // Gives the completion code for an address and request, 0 meaning success. Throwing
        // instead plays a request refused on the spot, for which no completion is queued.
        std::function<quint16(const QString&, TSmtpRequest)> script;
        QStringList requests;
        QStringList results;
    };
    const auto ok = [](const QString&, TSmtpRequest) { return quint16(0); };
    const QString a = "359881111111", b = "359882222222";
    const Case cases[] = {
        {"two numbers, both sent",
         {a, b},
         ok,
         Exchange(a, kFull) + Exchange(b, kFull),
         {Sent(a), Sent(b)}},
        {"first refused at RCPT TO",
         {a, b},
         [a](const QString& to, TSmtpRequest r) {
             // Refuses one recipient at one step. The first number goes from RcptTo directly to
             // Quit without Data, and the second still gets its full exchange, so one bad number
             // does not cost the others theirs.
             return quint16(to == At(a) && r == smtpRcptTo ? 550 : 0);
         },
         Exchange(a, {"Connect", "Helo", "MailFrom", "RcptTo", "Quit"}) + Exchange(b, kFull),
         {Failed(a), Sent(b)}},
        {"server unreachable",
         {a, b},
         [](const QString&, TSmtpRequest r) { return quint16(r == smtpConnect ? 10061 : 0); },
         Exchange(a, {"Connect", "Quit"}) + Exchange(b, {"Connect", "Quit"}),
         {Failed(a), Failed(b)}},
        {"a request refused at once counts as a failure",
         {a, b},
         [a](const QString& to, TSmtpRequest r) -> quint16 {
             // The mailer logs the request before it calls the script, so Connect is in the
             // expected log although it throws here. The alert must move on to Quit by itself, as
             // no completion will arrive for the refused Connect.
             if (to == At(a) && r == smtpConnect)
                 throw std::runtime_error("no host");
             return 0;
         },
         Exchange(a, {"Connect", "Quit"}) + Exchange(b, kFull),
         {Failed(a), Sent(b)}},
        {"the seventh failure stops the chain",
         {a, b},
         [](const QString&, TSmtpRequest) { return quint16(421); },
         Exchange(a, {"Connect", "Quit", "Quit", "Quit", "Quit", "Quit", "Quit", "Quit"}),
         {}},
        {"six failures still give the line",
         {a},
         [n = std::make_shared<int>(0)](const QString&, TSmtpRequest r) {
             // Counts Quits only, since the left side of the condition guards the increment.
             // Connect and the first five Quits get 421, which makes six failures; the sixth Quit
             // gets 0, and the number still gets its failure line. The counter sits behind a
             // shared pointer because the lambda is not mutable and is copied into the mailer.
             return quint16(r == smtpQuit && ++*n > 5 ? 0 : 421);
         },
         Exchange(a, {"Connect", "Quit", "Quit", "Quit", "Quit", "Quit", "Quit"}),
         {Failed(a)}},
        {"only the first twelve characters",
         {a + " John Smith"},
         ok,
         Exchange(a, kFull),
         {Sent(a)}},
        {"an item of only the prefix is used as it is",
         {"35988"},
         ok,
         Exchange("35988", kFull),
         {Sent("35988")}},
        {"no checked number", {}, ok, {}, {}},
        {"accepted message, then no answer to QUIT",
         {a, b},
         [](const QString&, TSmtpRequest r) { return quint16(r == smtpQuit ? 10060 : 0); },
         Exchange(a, kFull) + Exchange(b, kFull),
         {Sent(a), Sent(b)}},
        {"QUIT refused at once after the message was accepted",
         {a},
         [](const QString&, TSmtpRequest r) -> quint16 {
             // Data has already returned 0 here, so the message counts as sent: the refused Quit
             // neither turns the line into a failure nor leads to another Quit.
             if (r == smtpQuit)
                 throw std::runtime_error("not connected");
             return 0;
         },
         Exchange(a, kFull),
         {Sent(a)}},
        {"a failure before the message was accepted still counts at QUIT",
         {a},
         [n = std::make_shared<int>(0)](const QString&, TSmtpRequest r) {
             // Data fails with 554 and the first Quit with 10060, so Quit is asked for again, and
             // the second one gets 0. Compare the case of an accepted message, where a failed Quit
             // is not repeated.
             if (r == smtpQuit)
                 return quint16(++*n == 1 ? 10060 : 0);
             return quint16(r == smtpData ? 554 : 0);
         },
         Exchange(a, kFull) + Exchange(a, {"Quit"}),
         {Failed(a)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the log, the results and the alert's failure count from
        // leaking into the next one.
        SmsRig rig;
        rig.Host.Items = c.items;
        rig.Mailer.Script = c.script;
        rig.Alert.StartSmsAlert();
        rig.Mailer.Drain();
        EXPECT_EQ(rig.Mailer.Log, c.requests);
        EXPECT_EQ(rig.Host.Results, c.results);
        // Holds for the chain stopped by repeated failures as well: it must end idle, or a later
        // alert would wait behind it for ever.
        EXPECT_FALSE(rig.Alert.Running());
    }
}

TEST(SmsAlertTest, MessageSettingsAreTakenAfreshForEveryNumber) {
    SmsRig rig;
    rig.Host.Items = {"359881111111", "359882222222"};
    rig.Alert.StartSmsAlert();
    // The first number's message is prepared inside StartSmsAlert, before any event runs, so it
    // still has the host's initial settings. The changes below can therefore reach the second
    // number only.
    EXPECT_EQ(rig.Mailer.Host, "127.0.0.1");
    rig.Host.Host = "localhost";
    rig.Host.Port = "smtp";
    rig.Mailer.Drain();
    EXPECT_EQ(rig.Mailer.Host, "localhost");
    EXPECT_EQ(rig.Mailer.Port, "smtp");
    EXPECT_EQ(rig.Mailer.Address, At("359882222222"));
}

// The body is "OT: ", the sender, two blanks and the text, with nothing trimmed. An empty sender
// and text leave "OT:" and three blanks, one from the prefix and two from the separator.
TEST(SmsAlertTest, BodyIsPrefixSenderTwoBlanksAndText) {
    struct Case {
        QString from, text, body;
    };
    const Case cases[] = {
        {"Office", "Link down", "OT: Office  Link down"},
        {"", "", "OT:   "},
        {".x", "", "OT: .x  "},
    };
    for (const auto& c : cases) {
        SmsRig rig;
        rig.Host.Items = {"359881111111"};
        rig.Host.From = c.from;
        rig.Host.Text = c.text;
        rig.Alert.StartSmsAlert();
        EXPECT_EQ(rig.Alert.SmsText(), c.body);
        EXPECT_EQ(rig.Mailer.Body, c.body);
        // A queued completion holds a pointer to this rig's mailer, so it has to run before the
        // rig goes out of scope at the end of the loop body.
        rig.Mailer.Drain();
    }
}

// With the client already connected, the start is turned down at once: one beep, no request, no
// result line, and nothing left running or waiting.
TEST(SmsAlertTest, ABusyConnectionBeepsAndSendsNothing) {
    SmsRig rig;
    rig.Host.Items = {"359881111111"};
    rig.Mailer.IsConnected = true;
    rig.Alert.StartSmsAlert();
    rig.Mailer.Drain();
    EXPECT_EQ(rig.Host.Beeps, 1);
    EXPECT_TRUE(rig.Mailer.Log.isEmpty());
    EXPECT_TRUE(rig.Host.Results.isEmpty());
    EXPECT_FALSE(rig.Alert.Running());
}

// There is one waiting place, and the newest alert takes it. The running alert keeps the numbers
// it started with, so b is served once, as part of the first alert; the waiting alert for b alone
// is replaced by the one for c.
TEST(SmsAlertTest, AnAlertStartedWhileOneRunsIsServedAfterIt) {
    SmsRig rig;
    const QString a = "359881111111", b = "359882222222", c = "359883333333";
    rig.Host.Items = {a, b};
    rig.Alert.StartSmsAlert();
    QCoreApplication::processEvents(); // the first exchange is under way
    // The rest of the test depends on the first alert still being open; if it had ended, the next
    // start would run at once instead of waiting.
    ASSERT_TRUE(rig.Alert.Running());

    rig.Host.Items = {b};
    rig.Alert.StartSmsAlert(); // waits
    rig.Host.Items = {c};
    rig.Host.Text = "again";
    rig.Alert.StartSmsAlert(); // replaces the waiting one
    EXPECT_TRUE(rig.Alert.AlertWaiting());
    rig.Mailer.Drain();

    EXPECT_EQ(rig.Host.Results, (QStringList{Sent(a), Sent(b), Sent(c)}));
    EXPECT_EQ(rig.Mailer.Log, Exchange(a, kFull) + Exchange(b, kFull) + Exchange(c, kFull));
    EXPECT_EQ(rig.Alert.SmsText(), "OT: Office  again");
    EXPECT_FALSE(rig.Alert.AlertWaiting());
}

TEST(SmsAlertTest, AFailedLogWriteDoesNotStopTheAlert) {
    // Records the line before it throws, so the test can tell that the report was made and that
    // the error came after it.
    struct ThrowingHost : RecordingSmsHost {
        void ReportSmsResult(const QString& text) override {
            RecordingSmsHost::ReportSmsResult(text);
            throw std::runtime_error("disk full");
        }
    };
    QStringList reported;
    // The reporter captures a local list by reference, so it is taken off again below, before that
    // list goes out of scope.
    ErrorReport::setReporter([&](const QString& text) { reported << text; });
    ThrowingHost host;
    ScriptedMailer mailer;
    SmsAlert alert(host, mailer);
    // SmsRig makes this link in its constructor; here the parts are built by hand, and without it
    // the mailer would have no alert to hand completions to.
    mailer.Alert = &alert;
    host.Items = {"359881111111", "359882222222"};
    alert.StartSmsAlert();
    mailer.Drain();
    ErrorReport::setReporter(nullptr);
    // One entry per number: the throw from the first report did not keep the second number from
    // being served and reported.
    EXPECT_EQ(reported, (QStringList{"disk full", "disk full"}));
    EXPECT_EQ(host.Results.size(), 2);
    EXPECT_FALSE(alert.Running());
}

// The trigger: the monitor's down-time step raises the alert at the tick that reaches the
// SMS delay; the alert then serves the checked numbers.
TEST(SmsAlertTest, TriggerTable) {
    // The link goes down at the fourth failed echo, which is why outages are written as 4 + n.
    // With 4 + 9 the count ends at nine, one short of the delay of 10, and no alert goes out.
    struct Case {
        const char* name;
        int delay;
        std::vector<int> echoes; // runs of timeouts; 0 stands for one answered echo
        QStringList items;
        int ticks;
        int alertAtDownTick; // 0: none
        int longestOutage;   // down ticks counted at most
    };
    const Case cases[] = {
        {"delay 10 sends at the tenth down tick", 10, {100}, {"359881111111"}, 30, 10, 28},
        {"an outage ending at the ninth sends nothing", 10, {4 + 9}, {"359881111111"}, 30, 0, 9},
        {"a later outage counts from 1 again", 10, {4 + 9, 0, 100}, {"359881111111"}, 40, 10, 26},
        {"no checked number sends nothing", 10, {100}, {}, 30, 0, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        SmsRig sms;
        rig.Host.Settings.setInterval(1);
        rig.Host.Settings.setTimeout(0);
        rig.Host.Settings.setSmsDelay(c.delay);
        rig.Host.Settings.setMute(true);
        sms.Host.Items = c.items;
        QObject::connect(&rig.Monitor, &LinkMonitor::SmsAlertDue,
                         [&] { sms.Alert.StartSmsAlert(); });
        // Leaves the runs below as the whole script, so that the first echo belongs to the first
        // run.
        rig.Echo.Script.clear();
        for (int run : c.echoes) {
            // A run of 0 adds one answer and then skips the loop below. {4 + 9, 0, 100} becomes 13
            // timeouts, one answer and 100 timeouts.
            if (run == 0)
                rig.Echo.Push(ScriptedEcho::Ok());
            for (int i = 0; i < run; ++i)
                rig.Echo.Push(ScriptedEcho::TimedOut());
        }
        rig.Start();
        int alertAt = 0;
        int longest = 0;
        for (int t = 0; t < c.ticks; ++t) {
            // An alert makes its first request within the tick that raises it, so growth of the
            // log across Tick marks the down tick. Draining comes after the comparison, which
            // keeps the follow-up requests out of it and frees the alert for the next tick.
            const int before = sms.Mailer.Log.size();
            rig.Tick();
            if (sms.Mailer.Log.size() != before && alertAt == 0)
                alertAt = rig.Monitor.DownTicks();
            longest = std::max(longest, rig.Monitor.DownTicks());
            sms.Mailer.Drain();
        }
        EXPECT_EQ(alertAt, c.alertAtDownTick);
        EXPECT_EQ(longest, c.longestOutage);
        // One line per checked number if an alert was due. A second alert in the same outage would
        // double the count and fail here.
        EXPECT_EQ(sms.Host.Results.size(), c.alertAtDownTick ? c.items.size() : 0);
    }
}

} // namespace

namespace {

// A monitor and SMS by mail through the alert policy, wired as the programs wire them, ticking
// through the fakes.
struct OutageRig {
    MonitorRig Mon;
    // Takes the monitor's clock, so Mon has to be declared first: members are initialised in the
    // order of declaration.
    SmsChannelRig Sms{Mon.Time};
    explicit OutageRig(int delay, const AlertSettings& settings) {
        Mon.Host.Settings.setInterval(1);
        Mon.Host.Settings.setTimeout(0);
        Mon.Host.Settings.setSmsDelay(delay);
        Mon.Host.Settings.setMute(true);
        Sms.Host.Items = {"359881111111"};
        Sms.Apply(settings);
        // The text is read from the host when the signal arrives, not when the rig is built, so a
        // test can still change it before the alert is due.
        QObject::connect(&Mon.Monitor, &LinkMonitor::SmsAlertDue,
                         [this] { Sms.Policy.alertDue(Sms.Host.AlertText()); });
        // As the programs bind them: the outage's own start and end.
        QObject::connect(&Mon.Monitor, &LinkMonitor::LinkWentDown, [this](const QString& t) {
            Sms.Policy.linkWentDown(t, Mon.Monitor.OutageStart());
        });
        QObject::connect(&Mon.Monitor, &LinkMonitor::LinkCameUp, [this](const QString& t) {
            Sms.Policy.linkCameUp(t, Mon.Monitor.OutageEnd());
        });
    }
    // One tick; the clock moves one second with it (and what falls due on it fires first).
    void Tick(bool drain = true) {
        // The clock goes first, so a repeat that falls due in this second is sent before the
        // monitor counts the tick. Passing false for drain leaves the exchange open after the
        // tick.
        Sms.Timers.advance(1);
        Mon.Tick();
        if (drain)
            Sms.Mailer.Drain();
    }
};

} // namespace

// With ticks that keep time (no echo is out for long), the repeats by the clock fall on the
// same down ticks as the designed count.
TEST(SmsAlertTest, RepeatScheduleByTheClock) {
    struct Case {
        const char* name;
        int delay;
        int repeatMinutes;
        int downTicks;           // ticks of the outage after the down report
        // Worked out as the delay plus multiples of the repeat in seconds, at one tick a second.
        // Delay 10 with one minute gives 10, 70, 130 and 190; the next would be 250, past the 200
        // ticks of the outage. Delay 10 with two minutes would first repeat at 130, after an
        // outage of 100 has ended.
        std::vector<int> alerts; // down ticks at which an alert went out
    };
    const Case cases[] = {
        {"repeat off: once per outage", 10, 0, 400, {10}},
        {"every minute after the first", 10, 1, 200, {10, 70, 130, 190}},
        {"every five minutes", 30, 5, 700, {30, 330, 630}},
        {"outage ends before the first repeat", 10, 2, 100, {10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertSettings settings;
        settings.repeatMinutes = c.repeatMinutes;
        OutageRig rig(c.delay, settings);
        for (int i = 0; i < 4 + c.downTicks; ++i)
            rig.Mon.Echo.Push(ScriptedEcho::TimedOut());
        rig.Mon.Start();
        std::vector<int> alerts;
        for (int t = 0; t < 4 + c.downTicks + 2; ++t) {
            const int before = rig.Sms.Mailer.Log.size();
            rig.Tick();
            // The count is read after the whole tick. A repeat armed at down tick 10 fires on the
            // sixtieth clock step after it, and the monitor then counts that same tick, which
            // gives 70.
            if (rig.Sms.Mailer.Log.size() != before)
                alerts.push_back(rig.Mon.Monitor.DownTicks());
        }
        EXPECT_EQ(alerts, c.alerts);
    }
}

// Hours have at least two digits and do not roll over into days: 12307 seconds give 03:25:07, and
// 360001 seconds give 100:00:01.
TEST(SmsAlertTest, RecoveryTextCountsTheOutage) {
    EXPECT_EQ(SmsAlert::RecoveryText("10.9.8.7", 0), "Link UP to 10.9.8.7 after 00:00:00");
    EXPECT_EQ(SmsAlert::RecoveryText("10.9.8.7", 3 * 3600 + 25 * 60 + 7),
              "Link UP to 10.9.8.7 after 03:25:07");
    EXPECT_EQ(SmsAlert::RecoveryText("h", 100 * 3600 + 1), "Link UP to h after 100:00:01");
}

TEST(SmsAlertTest, RecoveryFollowsAnAlertThatWentOut) {
    for (const bool onRecovery : {false, true}) {
        SCOPED_TRACE(onRecovery);
        AlertSettings settings;
        settings.onRecovery = onRecovery;
        OutageRig rig(10, settings);
        rig.Sms.Host.From = "Office";
        // The first failure at the first tick (a second in), down at the fourth failure (the
        // third tick), up at the answer after 19 more (the 22nd tick): the outage lasted 21 s
        // from its first failed echo, not the 19 s between the reports.
        for (int i = 0; i < 4 + 19; ++i)
            rig.Mon.Echo.Push(ScriptedEcho::TimedOut());
        rig.Mon.Echo.Push(ScriptedEcho::Ok());
        rig.Mon.Start();
        QStringList bodies;
        for (int t = 0; t < 30; ++t) {
            const int before = rig.Sms.Mailer.Log.size();
            rig.Tick();
            // The next message overwrites Body, so it is copied in the tick that sent it.
            if (rig.Sms.Mailer.Log.size() != before)
                bodies << rig.Sms.Mailer.Body;
        }
        QStringList expected{"OT: Office  Link down"};
        if (onRecovery)
            expected << "OT: Office  Link UP to 10.9.8.7 after 00:00:21";
        // Joined into one string, a missing, extra or reordered message shows up in a single
        // comparison, and gtest prints std::string readably.
        EXPECT_EQ(bodies.join(" | ").toStdString(), expected.join(" | ").toStdString());
    }
}

// The outage ends after five down ticks with a delay of 10, so no alert went out. Recovery is
// switched on, yet nobody is told of the end of an outage they never heard about.
TEST(SmsAlertTest, NoRecoveryWithoutAnAlert) {
    AlertSettings settings;
    settings.onRecovery = true;
    OutageRig rig(10, settings);
    for (int i = 0; i < 4 + 5; ++i)
        rig.Mon.Echo.Push(ScriptedEcho::TimedOut());
    rig.Mon.Echo.Push(ScriptedEcho::Ok());
    rig.Mon.Start();
    for (int t = 0; t < 20; ++t)
        rig.Tick();
    EXPECT_TRUE(rig.Sms.Mailer.Log.isEmpty());
}

TEST(SmsAlertTest, AWaitingAlertIsDroppedWhenTheLinkComesBack) {
    for (const bool onRecovery : {false, true}) {
        SCOPED_TRACE(onRecovery);
        FixedClock time;
        SmsChannelRig rig(time);
        AlertSettings settings;
        settings.onRecovery = onRecovery;
        rig.Apply(settings);
        rig.Host.Items = {"359881111111"};
        SmsAlert& alert = rig.Sms->mainAlert();
        rig.Policy.linkWentDown("10.9.8.7", time.Now);
        rig.Policy.alertDue(rig.Host.Text); // runs
        rig.Policy.alertDue(rig.Host.Text); // waits behind it
        ASSERT_TRUE(alert.AlertWaiting());
        // Only the waiting alert is dropped; the one already running is left to finish. The
        // recovery then takes the free waiting place, if it is switched on.
        rig.Policy.linkCameUp("10.9.8.7", time.Now);
        EXPECT_EQ(alert.AlertWaiting(), onRecovery); // the recovery waits in its place
        rig.Mailer.Drain();
        // The dropped line comes first because it is reported while the link comes up, whereas the
        // running alert reports its number only during the drain. With recovery on, the second
        // sent line belongs to the recovery.
        const QStringList expected =
            onRecovery ? QStringList{"SMS alert dropped: the link came back before it was sent",
                                     Sent("359881111111"), Sent("359881111111")}
                       : QStringList{"SMS alert dropped: the link came back before it was sent",
                                     Sent("359881111111")};
        EXPECT_EQ(rig.Host.Results, expected);
        EXPECT_TRUE(rig.Mailer.Body.contains("Link UP to 10.9.8.7") == onRecovery);
    }
}

// Each number's outcome carries its reason and the host the alert was for. The main host's
// lines stay as designed (the reason only with a login or security set); another host's
// failure line names that host and the reason after the designed text.
TEST(SmsAlertTest, EachOutcomeCarriesItsReasonAndHost) {
    const QString a = "359881111111", b = "359882222222";
    const struct {
        const char* label;
        const char* user;
        QString failedLine;
    } cases[] = {
        {"", "", Failed(a)},
        {"", "bob", Failed(a) + " (550 refused)"},
        {"10.0.0.7", "", Failed(a) + " (10.0.0.7: 550 refused)"},
        {"10.0.0.7", "bob", Failed(a) + " (10.0.0.7: 550 refused)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failedLine.toStdString());
        SmsRig rig;
        AlertSettings settings;
        settings.user = c.user;
        rig.Alert.SetSettings(settings);
        rig.Alert.SetHostLabel(c.label);
        QList<AlertOutcome> outcomes;
        rig.Alert.OnMessageResult = [&](const AlertOutcome& o) { outcomes << o; };
        rig.Host.Items = {a, b};
        rig.Mailer.Script = [a](const QString& to, TSmtpRequest r) {
            return quint16(to == At(a) && r == smtpRcptTo ? 550 : 0);
        };
        rig.Alert.Send(SmsAlert::Kind::Alert, rig.Host.Text, "10.9.8.7");
        rig.Mailer.Drain();
        // The reason is the text from the mailer's FailureText, not something made from the code
        // 550 that the script returns; the two merely agree here.
        EXPECT_EQ(rig.Host.Outcomes, (QStringList{a + ":failed:550 refused", b + ":sent"}));
        EXPECT_EQ(rig.Host.Results, (QStringList{c.failedLine, Sent(b)}));
        ASSERT_EQ(outcomes.size(), 2);
        // The label, if one is set, takes precedence over the host passed to Send. The outcome
        // carries the host and reason in every case, even where the main host's line leaves them
        // out.
        const QString host = *c.label ? QString(c.label) : QString("10.9.8.7");
        EXPECT_EQ(outcomes[0].host, host);
        EXPECT_EQ(outcomes[0].recipient, a);
        EXPECT_FALSE(outcomes[0].sent);
        EXPECT_EQ(outcomes[0].reason, "550 refused");
        EXPECT_TRUE(outcomes[0].channel.isEmpty());
        EXPECT_EQ(outcomes[1].host, host);
        EXPECT_TRUE(outcomes[1].sent);
    }
}

// A login or StartTls needs Ehlo, because both are extensions of SMTP that the server announces in
// its reply. After StartTls the greeting is repeated, as what was announced before encryption no
// longer counts. With TLS from the connect on, one Ehlo is enough.
TEST(SmsAlertTest, ExtendedSettingsDriveEhloStartTlsAndAuth) {
    struct Case {
        const char* name;
        SmtpSecurity security;
        QString user;
        QStringList steps;
    };
    const Case cases[] = {
        {"starttls with login",
         SmtpSecurity::StartTls,
         "bob",
         {"Connect", "Ehlo", "StartTls", "Ehlo", "Auth", "MailFrom", "RcptTo", "Data", "Quit"}},
        {"starttls without login",
         SmtpSecurity::StartTls,
         "",
         {"Connect", "Ehlo", "StartTls", "Ehlo", "MailFrom", "RcptTo", "Data", "Quit"}},
        {"tls on connect with login",
         SmtpSecurity::Tls,
         "bob",
         {"Connect", "Ehlo", "Auth", "MailFrom", "RcptTo", "Data", "Quit"}},
        {"plain with login",
         SmtpSecurity::None,
         "bob",
         {"Connect", "Ehlo", "Auth", "MailFrom", "RcptTo", "Data", "Quit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmsRig rig;
        AlertSettings settings;
        settings.security = c.security;
        settings.user = c.user;
        rig.Alert.SetSettings(settings);
        rig.Host.Items = {"359881111111"};
        rig.Alert.StartSmsAlert();
        rig.Mailer.Drain();
        EXPECT_EQ(rig.Mailer.Log, Exchange("359881111111", c.steps));
    }
}

TEST(SmsAlertTest, ARefusedLoginNamesItsReasonInTheLine) {
    SmsRig rig;
    AlertSettings settings;
    settings.user = "bob";
    rig.Alert.SetSettings(settings);
    rig.Host.Items = {"359881111111"};
    rig.Mailer.Script = [](const QString&, TSmtpRequest r) -> quint16 {
        // Refuses the login at once. The exchange goes to Quit without MailFrom, and the
        // exception's text becomes the reason, less its leading "500 ".
        if (r == smtpAuth)
            throw SmtpException("500 no safe login");
        return 0;
    };
    rig.Alert.StartSmsAlert();
    rig.Mailer.Drain();
    EXPECT_EQ(rig.Mailer.Log, Exchange("359881111111", {"Connect", "Ehlo", "Auth", "Quit"}));
    // The client's own code in front of its text means nothing to a person: it goes.
    EXPECT_EQ(rig.Host.Results, QStringList{Failed("359881111111") + " (no safe login)"});
    EXPECT_EQ(rig.Host.Outcomes, QStringList{"359881111111:failed:no safe login"});
    EXPECT_EQ(rig.Host.Kinds, QStringList{"login"});
}

// With a witness the uplink's state is known: while it is down the mail to the gateway waits,
// alert and recovery alike, and goes out in order when it is back, saying how long it waited.
// The policy holds it, as it holds every channel's.
TEST(SmsAlertTest, HeldWhileTheUplinkIsDownThenSentSayingHowLong) {
    FixedClock time;
    Clock::setCurrent(&time);
    // The current clock is a local object, so it must be unset on every way out, including the
    // early return of a failed ASSERT.
    const auto restore = qScopeGuard([] { Clock::setCurrent(nullptr); });
    SmsChannelRig rig(time);
    AlertSettings settings;
    settings.onRecovery = true;
    rig.Apply(settings);
    rig.Host.Items = {"359881111111"};
    rig.Policy.setUplinkUp(false);
    rig.Policy.linkWentDown("10.9.8.7", time.Now);
    rig.Policy.alertDue(rig.Host.Text);
    time.Now = time.Now.addSecs(65);
    rig.Policy.linkCameUp("10.9.8.7", time.Now);
    // Both messages are now held by the policy: it is busy while the SMS exchange itself has not
    // started. The wait is reported once, though two messages are waiting.
    EXPECT_TRUE(rig.Policy.busy());
    EXPECT_FALSE(rig.Sms->mainAlert().Running());
    EXPECT_TRUE(rig.Mailer.Log.isEmpty());
    EXPECT_EQ(rig.Host.Results, QStringList{"SMS alert waits for the uplink"});

    time.Now = time.Now.addSecs(10);
    QStringList bodies;
    rig.Policy.setUplinkUp(true);
    // The alert is prepared inside setUplinkUp, so its body can be read before any event runs. By
    // the end of the first drain the recovery has been prepared in its turn and has replaced it.
    bodies << rig.Mailer.Body;
    rig.Mailer.Drain();
    bodies << rig.Mailer.Body;
    rig.Mailer.Drain();
    EXPECT_FALSE(rig.Policy.busy());
    // The outage lasted 65 seconds, hence 00:01:05, and the uplink came back ten seconds later,
    // hence 00:01:15. Both texts give the full 75 seconds, although the recovery joined the queue
    // only for the last ten.
    EXPECT_EQ(
        bodies,
        (QStringList{"OT: Office  Link down (held back while the uplink was down for 00:01:15)",
                     "OT: Office  Link UP to 10.9.8.7 after 00:01:05 (held back while the "
                     "uplink was down for 00:01:15)"}));
    EXPECT_EQ(rig.Host.Results.mid(1), (QStringList{Sent("359881111111"), Sent("359881111111")}));
    ASSERT_EQ(rig.Outcomes.size(), 2);
    EXPECT_EQ(rig.Outcomes[0].messageKind, AlertMessage::Kind::Down);
    EXPECT_EQ(rig.Outcomes[1].messageKind, AlertMessage::Kind::Up);
    EXPECT_TRUE(rig.Outcomes[1].channel.isEmpty());
}

// A wrong witness must not silence the mail for ever: after the hold's bound it goes while the
// uplink is still reported down, saying so.
TEST(SmsAlertTest, HeldLongerThanTheBoundGoesSayingHowLongTheUplinkIsDown) {
    FixedClock time;
    Clock::setCurrent(&time);
    const auto restore = qScopeGuard([] { Clock::setCurrent(nullptr); });
    SmsChannelRig rig(time);
    rig.Host.Items = {"359881111111"};
    rig.Policy.setHoldMaxMs(50);
    rig.Policy.setUplinkUp(false);
    rig.Policy.linkWentDown("10.9.8.7", time.Now);
    rig.Policy.alertDue(rig.Host.Text);
    EXPECT_TRUE(rig.Mailer.Log.isEmpty());
    // Moved before the wait because the text is made when the mail goes out: 600 seconds on this
    // clock read as 00:10:00.
    time.Now = time.Now.addSecs(600);
    ASSERT_TRUE(testfs::waitFor([&] { return !rig.Mailer.Log.isEmpty(); }));
    EXPECT_EQ(rig.Mailer.Body, "OT: Office  Link down (sent although the uplink has been reported "
                               "down for 00:10:00)");
    rig.Mailer.Drain();
    EXPECT_EQ(rig.Host.Results,
              (QStringList{"SMS alert waits for the uplink", Sent("359881111111")}));
}

// Nobody to reach, or the uplink up: nothing is held and nothing is said of it.
TEST(SmsAlertTest, NeverHeldWhileTheUplinkIsUpOrWithoutANumber) {
    for (const bool uplinkUp : {true, false}) {
        SCOPED_TRACE(uplinkUp);
        FixedClock time;
        SmsChannelRig rig(time);
        // The numbers are set only for the case with the uplink up, so the other case has the
        // uplink down and nobody to reach. That one must end with no result at all, not even the
        // line about waiting, and with the policy idle.
        if (uplinkUp)
            rig.Host.Items = {"359881111111"};
        rig.Policy.setUplinkUp(uplinkUp);
        rig.Policy.linkWentDown("10.9.8.7", time.Now);
        rig.Policy.alertDue(rig.Host.Text);
        EXPECT_EQ(rig.Sms->mainAlert().Running(), uplinkUp);
        rig.Mailer.Drain();
        EXPECT_EQ(rig.Host.Results, uplinkUp ? QStringList{Sent("359881111111")} : QStringList{});
        EXPECT_FALSE(rig.Policy.busy());
    }
}
