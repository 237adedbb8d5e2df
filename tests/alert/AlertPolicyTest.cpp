// The alert's channel policy against scripted channels: when messages go, in which order, how
// often a failure is tried, and how the uplink holds them back.
#include "alert/AlertPolicy.h"
#include "alert/AlertChannel.h"
#include "alert/ManualRepeatTimers.h"
#include "alert/WebhookChannel.h"
#include "platform/Clock.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

#include <QTimer>

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace {

// A channel whose attempts end as the test scripts them: each queued answer is used once,
// then every attempt succeeds.
class ScriptedChannel : public AlertChannel {
public:
    ScriptedChannel(QString name, QStringList to, bool uplink = true)
        : Name(std::move(name)), To(std::move(to)), Uplink(uplink) {}

    QString name() const override { return Name; }
    QStringList recipients() const override { return To; }
    bool needsUplink() const override { return Uplink; }
    // Every attempt is recorded first, so Sent counts tries and not successes. The queued answer
    // is taken even when Hold is set, and an empty answer means success.
    void send(const AlertMessage& message, const QString& recipient) override {
        Sent.append({message, recipient});
        const QString failure = Failures.isEmpty() ? QString() : Failures.takeFirst();
        if (Hold)
            return;
        // The result comes from the event loop, after send has returned, so the policy is not
        // called back in the middle of its own send. Tests that rely on it must therefore wait.
        // With this as the context, the timer does nothing once the channel is gone.
        QTimer::singleShot(0, this, [this, recipient, failure] {
            emit finished(recipient, failure.isEmpty(), failure,
                          failure.isEmpty() ? QString() : QStringLiteral("http"));
        });
    }
    // A held attempt stays open until the test calls release().
    void abort() override {}
    // Ends a held attempt at once: the signal is emitted inside the call, so the policy has
    // reacted by the time it returns and the test can check without waiting.
    void release(const QString& recipient, bool ok) {
        emit finished(recipient, ok, ok ? QString() : QStringLiteral("gone"),
                      ok ? QString() : QStringLiteral("connect"));
    }

    QString Name;
    QStringList To;
    bool Uplink;
    // While set, attempts are recorded but do not end by themselves.
    bool Hold = false;
    QStringList Failures;
    QList<std::pair<AlertMessage, QString>> Sent;
};

class AlertPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The texts' times carry the zone: these expect UTC.
        setenv("TZ", "UTC", 1);
        tzset();
        Clock::setCurrent(&Time);
        Policy.setRepeatTimers(Timers.maker());
        Policy.setRetryDelaysMs({20, 20, 20});
        QObject::connect(&Policy, &AlertPolicy::outcome,
                         [this](const AlertOutcome& o) { Outcomes.append(o); });
        QObject::connect(&Policy, &AlertPolicy::line, [this](const QString& l) { Lines << l; });
    }
    void TearDown() override { Clock::setCurrent(nullptr); }

    ScriptedChannel* add(QString name, QStringList to, bool uplink = true) {
        auto* c = new ScriptedChannel(std::move(name), std::move(to), uplink);
        Policy.addChannel(c);
        return c;
    }
    // Starts the outage at the current time and then moves on 30 seconds, the alert delay the
    // tests pass to downTick. An alert raised right after this reports 30 seconds down.
    void goDown() {
        Policy.linkWentDown(QStringLiteral("10.0.0.1"), Time.Now);
        Time.Now = Time.Now.addSecs(30);
    }
    // The count alone is not enough, since a further message could still be on its way; the policy
    // must be idle too. More outcomes than asked for also pass, so tests that need an exact number
    // check it themselves.
    bool settled(int outcomes) {
        return testfs::waitFor([&] { return Outcomes.size() >= outcomes && !Policy.busy(); });
    }

    FixedClock Time;
    ManualRepeatTimers Timers{Time};
    AlertPolicy Policy;
    QList<AlertOutcome> Outcomes;
    QStringList Lines;
};

// A host up but unusable has its own alert, beside a DOWN of another host: its text says why,
// it repeats as an outage does, and its recovery (when asked) says how long it was degraded.
// One that goes down instead ends without a message of its own; the outage's end closes it.
TEST_F(AlertPolicyTest, DegradedAlertRepeatsAndRecoversOnItsOwn) {
    ScriptedChannel* a = add(QStringLiteral("ntfy"), {QStringLiteral("https://n.example/t")});
    ScriptedChannel* m = add(QStringLiteral("modem"), {QStringLiteral("+359881234567")}, false);
    Policy.setRepeatMinutes(1);
    Policy.setOnRecovery(true);
    const QString host = QStringLiteral("gw.example.net");
    const QString why = QStringLiteral("loss 8.0 % over 5 min (usual 0.2 %)");
    const QDateTime start = Time.Now;
    Policy.degradedRaised(host, Time.Now, why);
    Time.Now = Time.Now.addSecs(300);
    Policy.degradedAlertDue(host);
    Timers.advance(60);
    Policy.degradedCleared(host, start.addSecs(3723));
    ASSERT_TRUE(settled(6));
    for (ScriptedChannel* c : {a, m}) {
        SCOPED_TRACE(c->Name.toStdString());
        ASSERT_EQ(c->Sent.size(), 3);
        EXPECT_EQ(c->Sent[0].first.kind, AlertMessage::Kind::Degraded);
        EXPECT_EQ(c->Sent[0].first.title, QStringLiteral("Link DEGRADED to gw.example.net"));
        EXPECT_EQ(c->Sent[0].first.text,
                  QStringLiteral("Link DEGRADED to gw.example.net: loss 8.0 % over 5 min (usual "
                                 "0.2 %) (degraded since 2009-03-07 14:05:09 UTC)"));
        EXPECT_EQ(c->Sent[1].first.kind, AlertMessage::Kind::Degraded);
        EXPECT_EQ(c->Sent[2].first.kind, AlertMessage::Kind::Healthy);
        EXPECT_EQ(c->Sent[2].first.text,
                  QStringLiteral("Link HEALTHY to gw.example.net after 01:02:03 degraded"));
    }
    // Degraded, then down: the DOWN says it all; no HEALTHY follows.
    Outcomes.clear();
    Policy.degradedRaised(host, Time.Now, why);
    Policy.degradedAlertDue(host);
    ASSERT_TRUE(settled(2));
    Policy.degradedCleared(host, {});
    Timers.advance(120);
    EXPECT_TRUE(settled(2));
    EXPECT_EQ(a->Sent.size(), 4);
    EXPECT_EQ(a->Sent.last().first.kind, AlertMessage::Kind::Degraded);
    // That outage too short to alert: its end is the DEGRADED alert's recovery all the same,
    // so the page it opened is closed. Once: the next short outage sends nothing.
    for (const int expected : {5, 5}) {
        Policy.targetWentDown(host, Time.Now);
        Time.Now = Time.Now.addSecs(4);
        Policy.targetCameUp(host, Time.Now);
        ASSERT_TRUE(settled(int(Outcomes.size())));
        ASSERT_EQ(a->Sent.size(), expected);
        EXPECT_EQ(a->Sent.last().first.kind, AlertMessage::Kind::Up);
    }
}

// The alert, its repeat and (only when asked, as on_recovery asks it of the SMS) the recovery
// reach every channel, the modem's too; each outcome names its host.
TEST_F(AlertPolicyTest, DueRepeatAndRecoveryAsAskedReachEveryChannel) {
    const QDateTime begin = Time.Now;
    for (const bool onRecovery : {false, true}) {
        SCOPED_TRACE(onRecovery);
        Time.Now = begin;
        Outcomes.clear();
        Policy.clearChannels();
        ScriptedChannel* a = add(QStringLiteral("ntfy"), {QStringLiteral("https://n.example/t")});
        ScriptedChannel* b = add(QStringLiteral("webhook"), {QStringLiteral("hooks.example")});
        ScriptedChannel* m = add(QStringLiteral("modem"), {QStringLiteral("+359881234567")}, false);
        Policy.setRepeatMinutes(1);
        Policy.setOnRecovery(onRecovery);
        const QDateTime start = Time.Now;
        goDown();
        Policy.alertDue(QStringLiteral("router gone"));
        Timers.advance(59);
        ASSERT_TRUE(settled(3)); // not a repeat yet
        EXPECT_EQ(a->Sent.size(), 1);
        Timers.advance(1);
        Policy.targetWentDown(QStringLiteral("gw.example.net"), Time.Now);
        Policy.targetAlertDue(QStringLiteral("gw.example.net"), {});
        Time.Now = start.addSecs(3600 + 92);
        Policy.linkCameUp(QStringLiteral("10.0.0.1"), Time.Now);
        Policy.targetCameUp(QStringLiteral("gw.example.net"), Time.Now);
        const int each = onRecovery ? 5 : 3;
        ASSERT_TRUE(settled(3 * each));

        for (ScriptedChannel* c : {a, b, m}) {
            SCOPED_TRACE(c->Name.toStdString());
            ASSERT_EQ(c->Sent.size(), each);
            EXPECT_EQ(c->Sent[0].first.kind, AlertMessage::Kind::Down);
            EXPECT_EQ(c->Sent[0].first.title, QStringLiteral("Link DOWN to 10.0.0.1"));
            EXPECT_EQ(c->Sent[0].first.text,
                      QStringLiteral("Link DOWN to 10.0.0.1: router gone (down since 2009-03-07 "
                                     "14:05:09 UTC)"));
            EXPECT_EQ(c->Sent[0].first.downSeconds, 30);
            EXPECT_EQ(c->Sent[1].first.kind, AlertMessage::Kind::Repeat);
            EXPECT_EQ(c->Sent[2].first.title, QStringLiteral("Link DOWN to gw.example.net"));
            if (onRecovery) {
                EXPECT_EQ(c->Sent[3].first.kind, AlertMessage::Kind::Up);
                EXPECT_EQ(c->Sent[3].first.text,
                          QStringLiteral("Link UP to 10.0.0.1 after 01:01:32"));
                EXPECT_EQ(c->Sent[4].first.text,
                          QStringLiteral("Link UP to gw.example.net after 01:00:02"));
            }
        }
        EXPECT_TRUE(Lines.contains(QStringLiteral("ntfy alert to https://n.example/t sent")));
        QStringList hosts;
        for (const AlertOutcome& o : Outcomes) {
            EXPECT_TRUE(o.sent);
            if (o.channel == QStringLiteral("modem"))
                hosts << o.host;
        }
        QStringList expected{"10.0.0.1", "10.0.0.1", "gw.example.net"};
        if (onRecovery)
            expected << "10.0.0.1"
                     << "gw.example.net";
        EXPECT_EQ(hosts, expected);
    }
}

TEST_F(AlertPolicyTest, NoRecoveryWithoutAnAlertAndNoRepeatWhenOff) {
    ScriptedChannel* a = add(QStringLiteral("ntfy"), {QStringLiteral("t")});
    goDown();
    Policy.linkCameUp(QStringLiteral("10.0.0.1"), Time.Now); // back before the alert was due
    goDown();
    Policy.alertDue({});
    Timers.advance(3600);
    EXPECT_EQ(Timers.running(), 0);
    ASSERT_TRUE(settled(1));
    ASSERT_EQ(a->Sent.size(), 1);
    EXPECT_EQ(a->Sent[0].first.text,
              QStringLiteral("Link DOWN to 10.0.0.1 (down since 2009-03-07 14:05:39 UTC)"));
}

TEST_F(AlertPolicyTest, FailuresAreTriedAgainThenCountedWithTheLastReason) {
    // Two failures are made good by the third attempt. Four use up the first attempt and all three
    // retries, and the message is given up.
    struct Case {
        int failures;
        bool sent;
        int attempts;
    } cases[] = {{2, true, 3}, {4, false, 4}};
    for (const Case& c : cases) {
        Outcomes.clear();
        Lines.clear();
        // The channel of the previous round would otherwise get this alert as well and add an
        // outcome of its own.
        Policy.clearChannels();
        ScriptedChannel* a = add(QStringLiteral("telegram"), {QStringLiteral("chat 42")});
        for (int i = 0; i < c.failures; ++i)
            a->Failures << QStringLiteral("HTTP 500 try %1").arg(i + 1);
        goDown();
        Policy.alertDue({});
        ASSERT_TRUE(settled(1));
        EXPECT_EQ(a->Sent.size(), c.attempts);
        ASSERT_EQ(Outcomes.size(), 1);
        EXPECT_EQ(Outcomes[0].sent, c.sent);
        // Each failure that leaves a retry logs a line. The fourth has none left, so four failures
        // still give three lines.
        EXPECT_EQ(Lines.filter(QStringLiteral("next try")).size(), qMin(c.failures, 3));
        if (!c.sent) {
            EXPECT_EQ(Outcomes[0].reason, QStringLiteral("HTTP 500 try 4"));
            EXPECT_EQ(Outcomes[0].kind, QStringLiteral("http"));
            EXPECT_EQ(Lines.last(),
                      QStringLiteral("Error! telegram alert to chat 42 not sent (HTTP 500 try 4)"));
        }
    }
}

TEST_F(AlertPolicyTest, RetriesStopAtTheRepeatInterval) {
    ScriptedChannel* a = add(QStringLiteral("ntfy"), {QStringLiteral("t")});
    // The first retry comes after 20 ms. The second would wait 61 seconds, longer than the repeat
    // interval of 60, so the message is given up after two attempts.
    Policy.setRetryDelaysMs({20, 61'000, 20});
    Policy.setRepeatMinutes(1);
    a->Failures << QStringLiteral("one") << QStringLiteral("two");
    goDown();
    Policy.alertDue({});
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(a->Sent.size(), 2); // the second retry would come after the next repeat
    EXPECT_FALSE(Outcomes[0].sent);
    EXPECT_EQ(Outcomes[0].reason, QStringLiteral("two"));
}

TEST_F(AlertPolicyTest, OneRecipientGetsItsMessagesInOrder) {
    ScriptedChannel* a = add(QStringLiteral("ntfy"), {QStringLiteral("t")});
    a->Hold = true;
    Policy.setRepeatMinutes(1);
    Policy.setOnRecovery(true);
    goDown();
    Policy.alertDue({});
    Timers.advance(60);
    Policy.linkCameUp(QStringLiteral("10.0.0.1"), Time.Now);
    ASSERT_EQ(a->Sent.size(), 1); // the others wait for the first
    a->release(QStringLiteral("t"), true);
    ASSERT_EQ(a->Sent.size(), 2);
    EXPECT_EQ(a->Sent[1].first.kind, AlertMessage::Kind::Repeat);
    a->release(QStringLiteral("t"), true);
    ASSERT_EQ(a->Sent.size(), 3);
    EXPECT_EQ(a->Sent[2].first.kind, AlertMessage::Kind::Up);
    a->release(QStringLiteral("t"), true);
    EXPECT_FALSE(Policy.busy());
    EXPECT_EQ(Outcomes.size(), 3);
}

TEST_F(AlertPolicyTest, TooManyWaitingDropsTheOldestBehindTheHead) {
    ScriptedChannel* a = add(QStringLiteral("ntfy"), {QStringLiteral("t")});
    a->Hold = true;
    Policy.setRepeatMinutes(1);
    goDown();
    Policy.alertDue({});
    Timers.advance(60 * AlertPolicy::kMaxWaiting);
    ASSERT_EQ(Outcomes.size(), 1);
    EXPECT_FALSE(Outcomes[0].sent);
    EXPECT_EQ(Outcomes[0].kind, QStringLiteral("dropped"));
    EXPECT_EQ(Outcomes[0].messageKind, AlertMessage::Kind::Repeat);
}

TEST_F(AlertPolicyTest, UplinkDownHoldsThoseThatNeedItAndNotTheModem) {
    ScriptedChannel* push = add(QStringLiteral("ntfy"), {QStringLiteral("t")});
    // The last argument says that this channel works without the uplink.
    ScriptedChannel* modem = add(QStringLiteral("modem"), {QStringLiteral("+359881234567")}, false);
    goDown();
    Policy.setUplinkUp(false);
    Time.Now = Time.Now.addSecs(5);
    Policy.alertDue(QStringLiteral("gone"));
    // Only the modem's result is awaited; the policy still holds the push message, so settled()
    // would not come true here.
    ASSERT_TRUE(testfs::waitFor([&] { return Outcomes.size() == 1; }));
    EXPECT_EQ(Outcomes[0].channel, QStringLiteral("modem"));
    EXPECT_EQ(modem->Sent.size(), 1);
    EXPECT_TRUE(push->Sent.isEmpty());
    EXPECT_TRUE(Lines.contains(QStringLiteral("ntfy alert to t waits for the uplink")));

    // The uplink was down for 5 + 3600 + 125 = 3730 seconds, or 01:02:10. The time counts from the
    // loss of the uplink; from the alert, 5 seconds later, it would be 01:02:05.
    Time.Now = Time.Now.addSecs(3600 + 125);
    Policy.setUplinkUp(true);
    ASSERT_TRUE(settled(2));
    ASSERT_EQ(push->Sent.size(), 1);
    EXPECT_TRUE(push->Sent[0].first.text.endsWith(
        QStringLiteral(" (held back while the uplink was down for 01:02:10)")))
        << push->Sent[0].first.text.toStdString();
    EXPECT_FALSE(modem->Sent[0].first.text.contains(QStringLiteral("held back")));
}

// A witness that is wrong must not silence the alerts for ever: after the hold's bound the
// message goes while the uplink is still reported down, its figures as of sending.
TEST_F(AlertPolicyTest, AMessageHeldLongerThanTheBoundGoesSayingHowLongTheUplinkIsDown) {
    ScriptedChannel* push = add(QStringLiteral("webhook"), {QStringLiteral("h")});
    Policy.setHoldMaxMs(50);
    goDown(); // down since 30 s ago
    Policy.setUplinkUp(false);
    Policy.alertDue(QStringLiteral("gone"));
    EXPECT_TRUE(push->Sent.isEmpty());
    Time.Now = Time.Now.addSecs(600);
    ASSERT_TRUE(settled(1));
    ASSERT_EQ(push->Sent.size(), 1);
    const AlertMessage& m = push->Sent[0].first;
    EXPECT_TRUE(m.text.endsWith(
        QStringLiteral(" (sent although the uplink has been reported down for 00:10:00)")))
        << m.text.toStdString();
    EXPECT_EQ(m.downSeconds, 630);
    EXPECT_TRUE(Outcomes[0].sent);
}

TEST_F(AlertPolicyTest, AFailureWhileTheUplinkIsDownCostsNoTry) {
    ScriptedChannel* push = add(QStringLiteral("ntfy"), {QStringLiteral("t")});
    push->Hold = true;
    goDown();
    Policy.alertDue({});
    // The uplink goes while the attempt is still open, so the failure that follows is put down to
    // the uplink: no outcome is reported and nothing is sent again yet.
    Policy.setUplinkUp(false);
    push->release(QStringLiteral("t"), false); // lost with the uplink
    EXPECT_TRUE(Outcomes.isEmpty());
    EXPECT_EQ(push->Sent.size(), 1);
    // Cleared before the uplink returns, because the message is then sent again and this time has
    // to end by itself.
    push->Hold = false;
    Policy.setUplinkUp(true);
    ASSERT_TRUE(settled(1));
    EXPECT_TRUE(Outcomes[0].sent);
    EXPECT_EQ(push->Sent.size(), 2);
}

TEST_F(AlertPolicyTest, TestsGoOnceToTheChosenChannelAndAreNotResults) {
    ScriptedChannel* a = add(QStringLiteral("ntfy"), {QStringLiteral("t")});
    ScriptedChannel* b = add(QStringLiteral("webhook"), {QStringLiteral("w")});
    // One failure is enough to show that a test is not retried: a second attempt would succeed and
    // raise the count of sent messages to two.
    a->Failures << QStringLiteral("refused");
    QList<AlertOutcome> tests;
    QObject::connect(&Policy, &AlertPolicy::testOutcome,
                     [&](const AlertOutcome& o) { tests.append(o); });
    Policy.setUplinkUp(false); // a test is never held
    Policy.sendTest(a);
    ASSERT_TRUE(testfs::waitFor([&] { return tests.size() == 1; }));
    EXPECT_FALSE(tests[0].sent);
    EXPECT_EQ(tests[0].reason, QStringLiteral("refused"));
    EXPECT_EQ(a->Sent.size(), 1);
    EXPECT_TRUE(b->Sent.isEmpty());
    EXPECT_EQ(a->Sent[0].first.kind, AlertMessage::Kind::Test);
    // The result of a test goes out through testOutcome alone; the normal outcome signal and the
    // log lines stay silent.
    EXPECT_TRUE(Outcomes.isEmpty());
    EXPECT_TRUE(Lines.isEmpty());
}

} // namespace

// Each other host's outage is its own: alerts, repeats and recoveries name their host, and the
// main host's outage in between is untouched.
TEST_F(AlertPolicyTest, EachTargetsOutageIsItsOwn) {
    ScriptedChannel* a = add(QStringLiteral("ntfy"), {QStringLiteral("t")});
    Policy.setRepeatMinutes(1);
    Policy.setOnRecovery(true);
    const QDateTime start = Time.Now;
    goDown(); // the main host, 10.0.0.1
    Policy.targetWentDown(QStringLiteral("2001:db8::1"), start.addSecs(10));
    Policy.targetWentDown(QStringLiteral("gw.example.net"), start.addSecs(20));
    Policy.targetAlertDue(QStringLiteral("gw.example.net"), QStringLiteral("gone"));
    Timers.advance(1);
    Policy.alertDue(QStringLiteral("gone"));
    Timers.advance(59); // gw's repeat; the main host's comes a second later, 2001:db8::1 has none
    Policy.targetCameUp(QStringLiteral("gw.example.net"), Time.Now);
    Policy.targetCameUp(QStringLiteral("2001:db8::1"), Time.Now); // no alert was due: nothing
    Policy.linkCameUp(QStringLiteral("10.0.0.1"), Time.Now);
    ASSERT_TRUE(settled(5));
    QStringList titles;
    for (const auto& [m, to] : a->Sent)
        titles << m.title;
    EXPECT_EQ(titles, (QStringList{"Link DOWN to gw.example.net", "Link DOWN to 10.0.0.1",
                                   "Link DOWN to gw.example.net",
                                   "Link UP to gw.example.net after 00:01:10",
                                   "Link UP to 10.0.0.1 after 00:01:30"}));
}

// Repeats go by the clock from the first alert, for the main host and each other host alike; a
// new interval counts from that first alert too; an outage that ends (recovery, the host no
// longer watched, monitoring stopped) repeats no more.
TEST_F(AlertPolicyTest, RepeatsGoByTheClockFromTheFirstAlert) {
    struct Case {
        const char* name;
        int minutes;
        int changeAt; // seconds after the first alert; 0: no change
        int changeTo;
        int until;
        QList<qint64> repeats; // seconds after the first alert
    } cases[] = {
        {"off", 0, 0, 0, 600, {}},
        {"every minute", 1, 0, 0, 200, {60, 120, 180}},
        {"every five minutes", 5, 0, 0, 700, {300, 600}},
        {"shortened before the first", 2, 30, 1, 130, {60, 120}},
        {"lengthened after two", 1, 130, 2, 250, {60, 120, 240}},
        {"turned off", 1, 90, 0, 400, {60}},
    };
    const QDateTime begin = Time.Now;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Time.Now = begin;
        Policy.endOutages();
        Policy.clearChannels();
        ScriptedChannel* a = add(QStringLiteral("ntfy"), {QStringLiteral("t")});
        Policy.setRepeatMinutes(c.minutes);
        for (const bool target : {false, true}) {
            SCOPED_TRACE(target);
            a->Sent.clear();
            const QDateTime first = Time.Now;
            if (target) {
                Policy.targetWentDown(QStringLiteral("gw.example.net"), first);
                Policy.targetAlertDue(QStringLiteral("gw.example.net"), {});
            } else {
                Policy.linkWentDown(QStringLiteral("10.0.0.1"), first);
                Policy.alertDue({});
            }
            if (c.changeAt) {
                Timers.advance(c.changeAt);
                Policy.setRepeatMinutes(c.changeTo);
            }
            Timers.advance(c.until - c.changeAt);
            QList<qint64> repeats;
            for (const auto& [m, to] : a->Sent)
                if (m.kind == AlertMessage::Kind::Repeat)
                    repeats << m.downSeconds;
            EXPECT_EQ(repeats, c.repeats);
            ASSERT_TRUE(testfs::waitFor([&] { return !Policy.busy(); }));
            Policy.setRepeatMinutes(c.minutes);
            if (target)
                Policy.targetCameUp(QStringLiteral("gw.example.net"), Time.Now);
            else
                Policy.linkCameUp(QStringLiteral("10.0.0.1"), Time.Now);
            EXPECT_EQ(Timers.running(), 0);
        }
    }

    // The other ways an outage ends.
    Policy.setRepeatMinutes(1);
    Policy.targetWentDown(QStringLiteral("gw.example.net"), Time.Now);
    Policy.targetAlertDue(QStringLiteral("gw.example.net"), {});
    Policy.keepTargets({QStringLiteral("gw.example.net")});
    EXPECT_EQ(Timers.running(), 1);
    Policy.keepTargets({QStringLiteral("2001:db8::1")});
    EXPECT_EQ(Timers.running(), 0);
    Policy.linkWentDown(QStringLiteral("10.0.0.1"), Time.Now);
    Policy.alertDue({});
    Policy.targetWentDown(QStringLiteral("gw.example.net"), Time.Now);
    Policy.targetAlertDue(QStringLiteral("gw.example.net"), {});
    EXPECT_EQ(Timers.running(), 2);
    Policy.endOutages();
    EXPECT_EQ(Timers.running(), 0);
}

// The programs' timer: the first wait, then the period, until stopped.
TEST(RepeatTimerTest, FiresAfterTheFirstWaitThenEveryPeriod) {
    QtRepeatTimer timer;
    int fired = 0;
    timer.start(0, 5, [&] { ++fired; });
    ASSERT_TRUE(testfs::waitFor([&] { return fired >= 3; }));
    timer.stop();
}

// The program ends: nothing held goes out.
TEST_F(AlertPolicyTest, AtTheEndNothingHeldGoesOut) {
    ScriptedChannel* push = add(QStringLiteral("webhook"), {QStringLiteral("h")});
    Policy.setRepeatMinutes(1);
    Policy.setUplinkUp(false);
    goDown();
    Policy.alertDue(QStringLiteral("gone"));
    EXPECT_TRUE(Policy.busy());
    Policy.halt();
    EXPECT_FALSE(Policy.busy());
    EXPECT_EQ(Timers.running(), 0);
    Policy.setUplinkUp(true); // nothing is left to release
    EXPECT_TRUE(push->Sent.isEmpty());
}

namespace {

// Where the path to a host stops rides on its alert and its repeats: after the text, and as the
// webhook's own field; a host without one reads as it always did.
TEST_F(AlertPolicyTest, ATargetsPathRidesOnItsAlertAndRepeats) {
    ScriptedChannel* a = add(QStringLiteral("webhook"), {QStringLiteral("hooks.example")});
    Policy.setRepeatMinutes(1);
    const QStringList forms{QStringLiteral("Path to gw.example.net stops after hop 4 (10.1.3.1)"),
                            QStringLiteral("Path stops after hop 4")};
    Policy.targetPath(QStringLiteral("gw.example.net"), forms); // no outage yet: nothing kept
    Policy.targetWentDown(QStringLiteral("gw.example.net"), Time.Now);
    Policy.targetWentDown(QStringLiteral("2001:db8::1"), Time.Now);
    Policy.targetAlertDue(QStringLiteral("2001:db8::1"), QStringLiteral("gone"));
    Policy.targetPath(QStringLiteral("gw.example.net"), forms);
    Policy.targetAlertDue(QStringLiteral("gw.example.net"), QStringLiteral("gone"));
    Timers.advance(60);
    ASSERT_TRUE(settled(4));
    ASSERT_EQ(a->Sent.size(), 4);
    for (const auto& [m, to] : a->Sent) {
        SCOPED_TRACE(m.text.toStdString());
        const QByteArray body = WebhookChannel::body(m, PushSettings::WebhookFormat::Json);
        if (m.host == QStringLiteral("2001:db8::1")) {
            EXPECT_TRUE(m.pathForms.isEmpty());
            EXPECT_FALSE(body.contains("\"path\""));
            continue;
        }
        EXPECT_EQ(m.pathForms, forms);
        EXPECT_TRUE(m.text.endsWith(QStringLiteral(". ") + forms.first()));
        EXPECT_TRUE(body.contains("\"path\":\"" + forms.first().toUtf8() + '"'));
    }
}

} // namespace
