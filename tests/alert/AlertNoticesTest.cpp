// Knowing when alerting fails: the notification, the tray tooltip; each host's link changes
// announced.
#include "alert/AlertNotices.h"
#include "alert/AlertMessage.h"
#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Stands in for the desktop: keeps summary and body as one line, so a test can compare text and
// order without a bus.
class RecordingNotifier : public DesktopNotifier {
public:
    QStringList Shown;
    void Notify(const QString& summary, const QString& body) override {
        Shown << summary + " | " + body;
    }
};

// Notices uses Notifier and writes to Note through the captured this. Both are declared before it,
// so they exist first and go last; the rig must stay where it was built.
struct NoticeRig {
    RecordingNotifier Notifier;
    QString Note;
    AlertNotices Notices{Notifier, {[this](const QString& n) { Note = n; }}};
};

AlertOutcome failed(const QString& channel, const QString& host, const QString& to,
                    const QString& reason) {
    AlertOutcome o;
    o.channel = channel;
    o.host = host;
    o.recipient = to;
    o.reason = reason;
    return o;
}

} // namespace

// Each failure names the host the alert was for (none for a test), where it went and why; the
// tray notes the last failure whatever the notifications' setting.
TEST(AlertNotices, AFailureNamesItsHostRecipientAndReason) {
    // An empty channel marks an SMS outcome, which deliver sends to MessageResult. The second row
    // has neither host nor reason: the "for" part drops out of the title and the reason reads "-".
    const struct {
        AlertOutcome outcome;
        const char* shown;
        const char* note;
    } cases[] = {
        {failed({}, "10.0.0.7", "359881111111", "535 5.7.8 Authentication credentials invalid"),
         "Netvigil: SMS alert for 10.0.0.7 failed | SMS to 359881111111 not sent: 535 5.7.8 "
         "Authentication credentials invalid",
         "\nLast SMS alert failed"},
        {failed({}, {}, "359882222222", {}),
         "Netvigil: SMS alert failed | SMS to 359882222222 not sent: -", "\nLast SMS alert failed"},
        {failed("ntfy", "gw.example.net", "https://ntfy.example/alerts",
                "HTTP 500 Internal Server Error"),
         "Netvigil: ntfy alert for gw.example.net failed | ntfy alert to "
         "https://ntfy.example/alerts not sent: HTTP 500 Internal Server Error",
         "\nLast ntfy alert failed"},
        {failed("modem", {}, "359881111111", "+CMS ERROR: 38"),
         "Netvigil: modem alert failed | modem alert to 359881111111 not sent: +CMS ERROR: 38",
         "\nLast modem alert failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // A fresh rig for each setting, so nothing recorded carries over from the run before.
        for (const bool desktop : {true, false}) {
            NoticeRig rig;
            rig.Notices.SetDesktopNotifications(desktop);
            const auto deliver = [&](const AlertOutcome& o) {
                if (o.channel.isEmpty())
                    rig.Notices.MessageResult(o);
                else
                    rig.Notices.ChannelResult(o);
            };
            // The same outcome as a success goes first and must leave no trace; what is checked
            // after the second call then comes from the failure alone.
            AlertOutcome sent = c.outcome;
            sent.sent = true;
            sent.reason.clear();
            deliver(sent);
            EXPECT_TRUE(rig.Notifier.Shown.isEmpty());
            EXPECT_TRUE(rig.Note.isEmpty());
            deliver(c.outcome);
            EXPECT_EQ(rig.Notifier.Shown, desktop ? QStringList{c.shown} : QStringList{});
            EXPECT_EQ(rig.Note, c.note);
        }
    }
}

// Each host's DOWN is its own: every host that was down gets its UP, and a host's first report
// (a watch starting, a host added) is no return.
TEST(AlertNotices, EachHostsReturnIsAnnouncedOnItsOwn) {
    NoticeRig rig;
    rig.Notices.LinkCameUp("10.9.8.7"); // the session's first check
    rig.Notices.LinkWentDown("10.9.8.7");
    rig.Notices.LinkWentDown("2001:db8::1");
    rig.Notices.LinkCameUp("2001:db8::1");
    rig.Notices.LinkCameUp("gw.example.net"); // added now: its first check
    rig.Notices.LinkCameUp("10.9.8.7");
    rig.Notices.LinkCameUp("10.9.8.7"); // no second return
    // Seven reports give four notices. The whole list is compared, so an extra announcement or a
    // changed order fails as well as a missing one.
    EXPECT_EQ(rig.Notifier.Shown,
              (QStringList{"Netvigil: Link DOWN to 10.9.8.7 | No reply from 10.9.8.7",
                           "Netvigil: Link DOWN to 2001:db8::1 | No reply from 2001:db8::1",
                           "Netvigil: Link UP to 2001:db8::1 | 2001:db8::1 replies again",
                           "Netvigil: Link UP to 10.9.8.7 | 10.9.8.7 replies again"}));
}

// Off, nothing is announced; an outage that began while off gives no UP once on again.
TEST(AlertNotices, LinkChangesAreAnnouncedOnlyWhenAsked) {
    NoticeRig rig;
    rig.Notices.SetDesktopNotifications(false);
    rig.Notices.LinkWentDown("10.9.8.7");
    rig.Notices.LinkCameUp("10.9.8.7");
    // The first outage began and ended while off. This one is still open when notifications come
    // on, so its UP would answer a DOWN that was not shown.
    rig.Notices.LinkWentDown("10.9.8.7");
    rig.Notices.SetDesktopNotifications(true);
    rig.Notices.LinkCameUp("10.9.8.7");
    EXPECT_TRUE(rig.Notifier.Shown.isEmpty());
}

TEST(AlertNotices, NoSessionBusIsNoFailure) {
    // A bus can be found through its address or through a socket in the runtime directory, so both
    // are made useless. They stay so for the rest of the process: a later test that needs a bus
    // sets its own address, as the one below does.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "");
    qputenv("XDG_RUNTIME_DIR", "/nonexistent-netvigil-test");
    EXPECT_FALSE(DesktopNotifier::SessionBusConfigured());
    DesktopNotifier notifier;
    notifier.Notify("summary", "body"); // nothing to reach, nothing breaks
}

// The freedesktop service on a private session bus, as a desktop runs it.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList Received;
signals:
    void received();
public slots:
    // QtDBus picks the slot by name and argument types, so the unused parameters must stay for the
    // call to match. Returns an id, counted from 1.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        Received << app + " | " + icon + " | " + summary + " | " + body;
        emit received();
        return uint(Received.size());
    }
};

TEST(AlertNotices, ReachesTheFreedesktopServiceOnTheSessionBus) {
    QProcess bus;
    // Without forking, the daemon stays the child that bus.kill reaches; the address it prints is
    // the first line read below.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(bus.waitForStarted(5000)) << "dbus-daemon";
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QString address = QString::fromLatin1(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // DesktopNotifier is given no address, so the environment has to lead it to this bus before it
    // is built.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLatin1());
    {
        // The block ends the connection object, the fake and the notifier before the named
        // connection is closed below.
        QDBusConnection service = QDBusConnection::connectToBus(address, "netvigil-test-service");
        ASSERT_TRUE(service.isConnected());
        FakeNotificationService fake;
        // The object is in place before the name is claimed, so a call to the name finds it.
        ASSERT_TRUE(
            service.registerObject(DesktopNotifier::kPath, &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(DesktopNotifier::kService));

        // Watches before the call is made, and its wait runs the event loop through which the fake
        // gets the call.
        QSignalSpy arrived(&fake, &FakeNotificationService::received);
        DesktopNotifier notifier;
        notifier.Notify("Netvigil: SMS alert failed", "SMS to 359881111111 not sent: 535");
        EXPECT_TRUE(arrived.wait(10000));
        EXPECT_EQ(fake.Received,
                  QStringList{"Netvigil | netvigil | Netvigil: SMS alert failed | SMS to "
                              "359881111111 not sent: 535"});
        service.unregisterService(DesktopNotifier::kService);
    }
    QDBusConnection::disconnectFromBus("netvigil-test-service");
    bus.kill();
    bus.waitForFinished(5000);
}

#include "AlertNoticesTest.moc"
