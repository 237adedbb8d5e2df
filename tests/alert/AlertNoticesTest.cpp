// Knowing when alerting fails: the notification, the tray tooltip; link changes announced.
#include "alert/AlertNotices.h"
#include "alert/AlertMessage.h"
#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the desktop: each call is kept as one "summary | body" string, so a test can
// compare texts, order and number in one go.
class RecordingNotifier : public DesktopNotifier {
public:
    QStringList Shown;
    void Notify(const QString& summary, const QString& body) override {
        Shown << summary + " | " + body;
    }
};

// The order of the members matters: Notices is built from Notifier and its callback writes to
// Note, so both must exist before it and outlive it. Note holds only the latest text given to the
// tray.
struct NoticeRig {
    RecordingNotifier Notifier;
    QString Note;
    AlertNotices Notices{Notifier, {[this](const QString& n) { Note = n; }}};
};

} // namespace

TEST(AlertNotices, AFailedMessageIsNotifiedAndMarksTheTray) {
    NoticeRig rig;
    rig.Notices.MessageResult("359881111111", true, {});
    EXPECT_TRUE(rig.Notifier.Shown.isEmpty());
    rig.Notices.MessageResult("359881111111", false,
                              "535 5.7.8 Authentication credentials invalid");
    // A second failure in a row is notified too, with its own number and reason. The first call, a
    // success, left nothing in the list.
    rig.Notices.MessageResult("359882222222", false, "10061");
    EXPECT_EQ(rig.Notifier.Shown,
              (QStringList{"Netvigil: SMS alert failed | SMS to 359881111111 not sent: 535 5.7.8 "
                           "Authentication credentials invalid",
                           "Netvigil: SMS alert failed | SMS to 359882222222 not sent: 10061"}));
    // The tray's note; the tray keeps it whole or leaves it out.
    EXPECT_EQ(rig.Note, "\nLast SMS alert failed");
}

// The channel's name has to turn up in three places: the notification's summary, its body and the
// tray note.
TEST(AlertNotices, AFailedPushMessageNamesItsChannel) {
    NoticeRig rig;
    AlertOutcome o;
    o.channel = "ntfy";
    o.recipient = "https://ntfy.example/alerts";
    o.sent = true;
    rig.Notices.ChannelResult(o);
    EXPECT_TRUE(rig.Notifier.Shown.isEmpty());
    // The same outcome is used again, so only the result and the reason differ from the call that
    // stayed silent.
    o.sent = false;
    o.reason = "HTTP 500 Internal Server Error";
    rig.Notices.ChannelResult(o);
    EXPECT_EQ(rig.Notifier.Shown,
              QStringList{"Netvigil: ntfy alert failed | ntfy alert to "
                          "https://ntfy.example/alerts not sent: HTTP 500 Internal Server Error"});
    EXPECT_EQ(rig.Note, "\nLast ntfy alert failed");
}

TEST(AlertNotices, LinkChangesAreAnnouncedOnlyWhenAsked) {
    // Each setting gets a new rig, so the first check of the link is again the first one and no
    // text is carried over.
    for (const bool on : {true, false}) {
        NoticeRig rig;
        rig.Notices.SetDesktopNotifications(on);
        rig.Notices.LinkCameUp("10.9.8.7"); // the session's first check: no news
        rig.Notices.LinkWentDown("10.9.8.7");
        // This recovery follows an outage, so unlike the first LinkCameUp it is announced when the
        // setting is on.
        rig.Notices.LinkCameUp("10.9.8.7");
        rig.Notices.MessageResult("359881111111", false, "x");
        if (on)
            EXPECT_EQ(
                rig.Notifier.Shown,
                (QStringList{"Netvigil: Link DOWN to 10.9.8.7 | No reply from 10.9.8.7",
                             "Netvigil: Link UP to 10.9.8.7 | 10.9.8.7 replies again",
                             "Netvigil: SMS alert failed | SMS to 359881111111 not sent: x"}));
        else
            EXPECT_TRUE(rig.Notifier.Shown.isEmpty());
        // The tray says it whatever the setting.
        EXPECT_EQ(rig.Note, "\nLast SMS alert failed");
    }
}

TEST(AlertNotices, NoSessionBusIsNoFailure) {
    // A session bus can be found through its address variable or through a socket under the
    // runtime directory, so both are set. qputenv changes the whole process, and later tests in
    // the same run see these values until they are set again.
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
public slots:
    // The parameter types make up the D-Bus signature that callers must match, so the unused ones
    // have to stay: the id to replace, the actions, the hints and the timeout. The reply is the
    // notification's id, here 1 for the first.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        Received << app + " | " + icon + " | " + summary + " | " + body;
        return uint(Received.size());
    }
};

TEST(AlertNotices, ReachesTheFreedesktopServiceOnTheSessionBus) {
    QProcess bus;
    // With --nofork the daemon stays the direct child of QProcess, so kill() below ends it.
    // --print-address makes it write the address to standard output, where the test reads it.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(bus.waitForStarted(5000)) << "dbus-daemon";
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QString address = QString::fromLatin1(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Set before the notifier is made, so that its message goes to this private bus and not to the
    // desktop running the tests.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLatin1());
    {
        // The service has a named connection of its own. The block ends its life before
        // disconnectFromBus closes that name, as Qt wants no connection object left in use by
        // then.
        QDBusConnection service = QDBusConnection::connectToBus(address, "netvigil-test-service");
        ASSERT_TRUE(service.isConnected());
        FakeNotificationService fake;
        // The object is registered before the service name, so whoever finds the name also finds
        // an object that answers. ExportAllSlots is what makes Notify callable from the bus.
        ASSERT_TRUE(
            service.registerObject(DesktopNotifier::kPath, &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(DesktopNotifier::kService));

        DesktopNotifier notifier;
        notifier.Notify("Netvigil: SMS alert failed", "SMS to 359881111111 not sent: 535");
        // The call arrives through this thread's event loop, which qWait keeps running; a plain
        // sleep would never deliver it. The wait ends at the first message or after 500 rounds of
        // 20 ms, about 10 seconds.
        for (int i = 0; i < 500 && fake.Received.isEmpty(); ++i)
            QTest::qWait(20);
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
