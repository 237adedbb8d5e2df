// The alert policy while maintenance windows and silences hold a host's alerts, on a test
// clock: what is sent before, inside and after the hold, for outages and for DEGRADED.
#include "alert/AlertChannel.h"
#include "alert/AlertPolicy.h"
#include "alert/ManualRepeatTimers.h"
#include "platform/Clock.h"
#include "support/FixedClock.h"

#include <QTimer>

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace {

// Every attempt succeeds on the next turn of the event loop.
class RecordingChannel : public AlertChannel {
public:
    QString name() const override { return QStringLiteral("webhook"); }
    QStringList recipients() const override { return {QStringLiteral("hooks.example")}; }
    bool needsUplink() const override { return true; }
    // Notes the message with the clock's moment, then reports success from the event loop and not
    // from inside the call. ManualRepeatTimers::advance() runs that loop before it moves the
    // clock, so a send made in one pass is answered while the clock still shows the same second.
    void send(const AlertMessage& message, const QString& recipient) override {
        Sent.append(message);
        At.append(Clock::current().now());
        // The recipient is captured by value because the reference is gone by the time the loop
        // runs this. With the channel as context, Qt drops the call if the channel is deleted
        // first.
        QTimer::singleShot(0, this, [this, recipient] { emit finished(recipient, true, {}, {}); });
    }
    void abort() override {}
    QList<AlertMessage> Sent;
    QList<QDateTime> At;
};

const QString kHost = QStringLiteral("10.0.0.9");

// One run: a hold, an outage or DEGRADED state laid against it, and the messages expected. Its
// moments are whole seconds from the start.
struct Case {
    const char* name;
    bool silence; // given by the command at holdFrom, else a window set from the start
    int holdFrom; // seconds from the start
    int holdUntil;
    int downAt; // the outage (or DEGRADED) begins
    int dueAt;  // its alert falls due
    // The loop counts from 0, so -1 matches no second and the recovery is never reported.
    int upAt;   // -1: still down at the run's end
    bool degraded;
    // 0 expects no repeats. With 1, an alert sent at +20 would repeat at +80 and +140; a silence
    // from +50 to +100 swallows the first, which leaves "R +140".
    int repeatMinutes;
    QStringList sent; // each message: its kind's letter (D down, R repeat, U up, G degraded,
                      // H healthy), then " +" and the moment it went
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

QString kindLetter(AlertMessage::Kind k) {
    switch (k) {
    case AlertMessage::Kind::Down:
        return QStringLiteral("D");
    case AlertMessage::Kind::Repeat:
        return QStringLiteral("R");
    case AlertMessage::Kind::Up:
        return QStringLiteral("U");
    case AlertMessage::Kind::Degraded:
        return QStringLiteral("G");
    case AlertMessage::Kind::Healthy:
        return QStringLiteral("H");
    // A kind without a letter still shows up in the list, so an unexpected message fails the
    // comparison instead of vanishing.
    default:
        return QStringLiteral("?");
    }
}

class MaintenancePolicy : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // The expected log line ends in " UTC", so the local zone is pinned before a time is
        // formatted.
        setenv("TZ", "UTC", 1);
        tzset();
        // The longest run ends less than five minutes later, so the fixed date in the expected log
        // line holds for every case.
        Time.Now = QDateTime(QDate(2027, 1, 10), QTime(22, 0), Qt::UTC);
        Clock::setCurrent(&Time);
        Policy.setRepeatTimers(Timers.maker());
        // Recoveries have to be switched on for the "U" and "H" messages to be sent.
        Policy.setOnRecovery(true);
        Channel = new RecordingChannel;
        Policy.addChannel(Channel);
        QObject::connect(&Policy, &AlertPolicy::line, [this](const QString& l) { Lines << l; });
        QObject::connect(&Policy, &AlertPolicy::stillDownAfterHold,
                         [this](const QString& h) { Notices << h; });
    }
    // The global clock points at a member of this fixture and must let go of it before the fixture
    // is destroyed.
    void TearDown() override { Clock::setCurrent(nullptr); }

    // The order of these members matters: Timers keeps a reference to Time, and the policy's
    // timers refer to both. Destruction runs backwards, so Policy goes first and the clock last.
    FixedClock Time;
    ManualRepeatTimers Timers{Time};
    AlertPolicy Policy;
    RecordingChannel* Channel = nullptr;
    QStringList Lines;
    QStringList Notices;
};

// Plays one case second by second. Within a second the order is silence, outage, due alert,
// recovery, then the hold check; advance() comes last, so Time.Now equals start + s throughout the
// pass.
TEST_P(MaintenancePolicy, HoldsAlertsAndNeverLosesARecovery) {
    const Case& c = GetParam();
    const QDateTime start = Time.Now;
    const QDateTime from = start.addSecs(c.holdFrom);
    const QDateTime until = start.addSecs(c.holdUntil);
    Policy.setRepeatMinutes(c.repeatMinutes);
    // A window is known from the start and has to begin by itself, while a silence is only handed
    // over in the pass where it begins.
    if (!c.silence) {
        MaintenanceWindow w;
        w.name = QStringLiteral("window1");
        w.host = kHost;
        w.from = from;
        w.to = until;
        Policy.setMaintenance({w});
    }
    const QString reason = QStringLiteral("loss 9.0 %");
    // Runs 30 seconds past the last event, so that messages and log lines from the hold's end are
    // seen. An upAt of -1 loses to the other values; with 250 and a hold until 200 the run ends at
    // 280.
    const int end = std::max({c.holdUntil, c.upAt, c.dueAt}) + 30;
    for (int s = 0; s <= end; ++s) {
        if (c.silence && s == c.holdFrom)
            Policy.setSilences({HoldPeriod{{}, kHost, from, until}});
        if (s == c.downAt) {
            if (c.degraded)
                Policy.degradedRaised(kHost, Time.Now, reason);
            else
                Policy.targetWentDown(kHost, Time.Now);
        }
        if (s == c.dueAt) {
            if (c.degraded)
                Policy.degradedAlertDue(kHost);
            else
                Policy.targetAlertDue(kHost, QStringLiteral("router"));
        }
        if (s == c.upAt) {
            if (c.degraded)
                Policy.degradedCleared(kHost, Time.Now);
            else
                Policy.targetCameUp(kHost, Time.Now);
        }
        // Checked strictly inside the hold, from +101 to +199 for a hold of 100 to 200; the two
        // edge seconds are not asserted.
        if (s > c.holdFrom && s < c.holdUntil) {
            EXPECT_TRUE(Policy.noticeHeld(kHost)) << s;
        }
        // The clock moves before due timers fire, so a timer set for +200 fires in pass 199 with
        // the clock already at +200, and what it sends is recorded as "+200".
        Timers.advance(1);
    }
    // Delivers the results still queued by a send in the last advance().
    QCoreApplication::processEvents();
    QStringList sent;
    // send() appends to both lists together, so index i pairs a message with its moment.
    for (qsizetype i = 0; i < Channel->Sent.size(); ++i)
        sent << kindLetter(Channel->Sent[i].kind) + QStringLiteral(" +") +
                    QString::number(start.secsTo(Channel->At[i]));
    EXPECT_EQ(sent, c.sent);

    // A message sent at the hold's end says why it comes now.
    const QString note =
        QString::fromLatin1(c.degraded ? " (still degraded after the "
                                       : " (still down after the ") +
        (c.silence ? QStringLiteral("silence)") : QStringLiteral("maintenance window)"));
    int noted = 0;
    for (const AlertMessage& m : std::as_const(Channel->Sent))
        if (m.text.endsWith(note)) {
            ++noted;
            EXPECT_EQ(m.note, note);
        }
    // True only if the first message is the alert itself, sent exactly at the hold's end: "D +200"
    // counts for a hold until 200, "D +20" does not. Such a run must carry the note once, other
    // runs not at all.
    const bool alertedAtEnd =
        !c.sent.isEmpty() &&
        c.sent.first() == (c.degraded ? QStringLiteral("G +") : QStringLiteral("D +")) +
                              QString::number(c.holdUntil);
    EXPECT_EQ(noted, alertedAtEnd ? 1 : 0);
    // The notice is for outages alone: a host still DEGRADED at the end gets its message but no
    // stillDownAfterHold.
    EXPECT_EQ(Notices.size(), alertedAtEnd && !c.degraded ? 1 : 0);

    const QString who = c.silence ? QStringLiteral("Silence for ") + kHost
                                  : QStringLiteral("Maintenance window1 for ") + kHost;
    // A hold until +200 reads "22:03:20" here, counted from the 22:00 start.
    EXPECT_TRUE(Lines.contains(who + QStringLiteral(" starts: alerts held until 2027-01-10 ") +
                               until.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" UTC")))
        << Lines.join('\n').toStdString();
    EXPECT_TRUE(Lines.contains(who + QStringLiteral(" ends"))) << Lines.join('\n').toStdString();
}

// Hold from +100 to +200 unless said.
const Case kCases[] = {
    {"AlertBeforeWindowBackInsideGetsItsRecovery",
     false,
     100,
     200,
     10,
     20,
     150,
     false,
     0,
     {"D +20", "U +150"}},
    {"DownInsideBackInsideSendsNothing", false, 100, 200, 110, 120, 150, false, 0, {}},
    {"DownInsideStillDownAtTheEndIsAlertedThen",
     false,
     100,
     200,
     110,
     120,
     -1,
     false,
     0,
     {"D +200"}},
    {"DueInsideAfterDownBeforeIsAlertedAtTheEnd",
     false,
     100,
     200,
     90,
     110,
     -1,
     false,
     0,
     {"D +200"}},
    {"AlertedAtTheEndThenRecovers", false, 100, 200, 110, 120, 250, false, 0, {"D +200", "U +250"}},
    {"DueBeforeTheWindowGoesAtOnce", false, 100, 200, 10, 50, 150, false, 0, {"D +50", "U +150"}},
    // A silence given while the outage runs holds its repeats, not its recovery; once it
    // ends the repeats go on.
    {"SilenceDuringAnOutageHoldsRepeatsNotRecovery",
     true,
     50,
     200,
     10,
     20,
     170,
     false,
     1,
     {"D +20", "U +170"}},
    {"SilenceEndedRepeatsGoOn",
     true,
     50,
     100,
     10,
     20,
     150,
     false,
     1,
     {"D +20", "R +140", "U +150"}},
    {"SilenceDownInsideStillDownAtItsEnd", true, 5, 100, 10, 20, -1, false, 0, {"D +100"}},
    {"DegradedInsideStillDegradedAtTheEnd", false, 100, 200, 110, 120, -1, true, 0, {"G +200"}},
    {"DegradedInsideHealthyInsideSendsNothing", false, 100, 200, 110, 120, 150, true, 0, {}},
    {"DegradedBeforeHealthyInsideGetsItsRecovery",
     false,
     100,
     200,
     10,
     20,
     150,
     true,
     0,
     {"G +20", "H +150"}},
};

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MaintenancePolicy, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another host, and a window for every host: only the hosts covered are held.
TEST(MaintenancePolicyHosts, OnlyTheCoveredHostsAreHeld) {
    FixedClock time(QDateTime(QDate(2027, 1, 10), QTime(22, 0), Qt::UTC));
    Clock::setCurrent(&time);
    AlertPolicy policy;
    ManualRepeatTimers timers{time};
    policy.setRepeatTimers(timers.maker());
    auto* channel = new RecordingChannel;
    policy.addChannel(channel);
    MaintenanceWindow w;
    w.name = QStringLiteral("w");
    w.host = kHost;
    // The window began ten seconds ago, so the host must count as held as soon as setMaintenance()
    // returns, with no clock step between.
    w.from = time.Now.addSecs(-10);
    w.to = time.Now.addSecs(3600);
    policy.setMaintenance({w});
    EXPECT_TRUE(policy.holding(QStringLiteral("10.0.0.9")));
    EXPECT_FALSE(policy.holding(QStringLiteral("10.0.0.1")));
    policy.targetWentDown(QStringLiteral("10.0.0.1"), time.Now);
    policy.targetAlertDue(QStringLiteral("10.0.0.1"), {});
    // kHost goes down as the main host, through linkWentDown() and alertDue(). Its alert falls due
    // inside the window and is kept back, so just the other host's message is out after two
    // seconds.
    policy.linkWentDown(kHost, time.Now);
    policy.alertDue({});
    timers.advance(2);
    ASSERT_EQ(channel->Sent.size(), 1);
    EXPECT_EQ(channel->Sent[0].host, QStringLiteral("10.0.0.1"));

    // The new list replaces the old one. The main host is covered by both, so its alert stays held
    // across the change.
    w.host = QStringLiteral("*");
    policy.setMaintenance({w});
    EXPECT_TRUE(policy.holding(QStringLiteral("any.example.net")));
    // The window removed (a reload): the main host's held alert goes now.
    policy.setMaintenance({});
    timers.advance(1);
    ASSERT_EQ(channel->Sent.size(), 2);
    // The held alert comes out with the same note as when a window runs out by itself.
    EXPECT_TRUE(channel->Sent[1].mainHost);
    EXPECT_TRUE(channel->Sent[1].text.endsWith(
        QStringLiteral(" (still down after the maintenance window)")));
    Clock::setCurrent(nullptr);
}

} // namespace
