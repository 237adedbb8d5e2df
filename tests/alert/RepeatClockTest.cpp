// Repeats while the echoes time out: the monitor's tick stands still while an echo is out, so
// down ticks come slower than seconds; the repeats still go every repeat_minutes on the clock.
#include "SmsFakes.h"

#include "alert/AlertChannel.h"
#include "monitor/MonitorFakes.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class RecordingChannel : public AlertChannel {
public:
    QString name() const override { return QStringLiteral("ntfy"); }
    QStringList recipients() const override { return {QStringLiteral("t")}; }
    void send(const AlertMessage& message, const QString& recipient) override {
        Sent.append({message.kind, Clock::current().now()});
        QTimer::singleShot(0, this, [this, recipient] { emit finished(recipient, true, {}, {}); });
    }
    void abort() override {}
    QList<std::pair<AlertMessage::Kind, QDateTime>> Sent;
};

TEST(RepeatClockTest, EchoesThatTimeOutDoNotStretchTheRepeats) {
    MonitorRig rig;
    // SMS by mail and a push channel.
    SmsChannelRig sms(rig.Time);
    sms.Host.Items = {"359881111111"};
    AlertSettings settings;
    settings.repeatMinutes = 1;
    sms.Apply(settings);
    ManualRepeatTimers& timers = sms.Timers;
    AlertPolicy& policy = sms.Policy;
    auto* channel = new RecordingChannel;
    policy.addChannel(channel);
    QList<QDateTime> mails;
    QObject::connect(&policy, &AlertPolicy::outcome, [&](const AlertOutcome& o) {
        if (o.channel.isEmpty())
            mails << rig.Time.Now;
    });
    QObject::connect(&rig.Monitor, &LinkMonitor::SmsAlertDue,
                     [&] { policy.alertDue(QStringLiteral("gone")); });
    QObject::connect(&rig.Monitor, &LinkMonitor::LinkWentDown, [&](const QString& target) {
        policy.linkWentDown(target, rig.Monitor.OutageStart());
    });
    rig.Host.Settings.setInterval(5); // above the timeout, as the monitor asks
    rig.Host.Settings.setTimeout(3);
    rig.Host.Settings.setSmsDelay(10);
    rig.Host.Settings.setMute(true);
    rig.Echo.Deferred = true;
    for (int i = 0; i < 1000; ++i)
        rig.Echo.Push(ScriptedEcho::TimedOut());
    rig.Start();

    int waited = 0;
    int ticksAtFirstRepeat = -1;
    for (int second = 0; second < 400; ++second) {
        timers.advance(1);
        if (ticksAtFirstRepeat < 0 && channel->Sent.size() == 2)
            ticksAtFirstRepeat = rig.Monitor.DownTicks();
        if (rig.Echo.Outstanding > 0) {
            if (++waited == rig.Host.Settings.timeout()) {
                waited = 0;
                rig.Echo.Answer(); // timed out
            }
        } else {
            rig.Tick();
        }
        sms.Mailer.Drain();
    }

    ASSERT_GE(channel->Sent.size(), 4);
    EXPECT_EQ(channel->Sent[0].first, AlertMessage::Kind::Down);
    for (qsizetype i = 1; i < channel->Sent.size(); ++i) {
        EXPECT_EQ(channel->Sent[i].first, AlertMessage::Kind::Repeat);
        EXPECT_EQ(channel->Sent[i - 1].second.secsTo(channel->Sent[i].second), 60) << i;
    }
    ASSERT_EQ(mails.size(), channel->Sent.size());
    for (qsizetype i = 1; i < mails.size(); ++i)
        EXPECT_EQ(mails[i - 1].secsTo(mails[i]), 60) << i;
    // The tick did stall: a minute of down ticks had not passed at the first repeat.
    EXPECT_LT(ticksAtFirstRepeat, rig.Host.Settings.smsDelay() + 60);
}

} // namespace
