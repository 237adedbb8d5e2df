// Maintenance windows and silences through a real netvigild: real echoes to a target in a
// network namespace of the test's own, its alerts to a webhook receiver on loopback. Each
// case holds the target's alerts (a window of Netvigil.conf, read at SIGHUP, or a silence given
// by the command), cuts and heals its link, ends the hold, and counts what was sent.
#include "DaemonNetns.h"

#include "fixtures/WebhookReceiver.h"

#include <QJsonObject>
#include <csignal>

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::NetnsTopology;

namespace {

struct HoldCase {
    const char* name;
    bool silence;     // by the command, else [maintenance] window1
    bool alertBefore; // cut, and its alert sent, before the hold starts
    bool backInside;  // healed before the hold ends
    int downs;        // DOWN alerts the receiver gets for the target
    bool noted;       // the DOWN says it comes after the hold
    int ups;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

const HoldCase kCases[] = {
    {"WindowAfterTheAlertBackInsideGetsTheRecovery", false, true, true, 1, false, 1},
    {"WindowDownInsideBackInsideSendsNothing", false, false, true, 0, false, 0},
    {"WindowDownInsideStillDownAtTheEndAlertsOnce", false, false, false, 1, true, 1},
    {"SilenceWhileTheOutageRunsKeepsTheRecovery", true, true, true, 1, false, 1},
    {"SilenceDownInsideStillDownAtItsEndAlertsOnce", true, false, false, 1, true, 1},
};

class MaintenanceNetns : public DaemonInNetns, public testing::WithParamInterface<HoldCase> {
protected:
    // The receiver listens on the loopback of the namespaces the fixture entered.
    void SetUp() override {
        DaemonInNetns::SetUp();
        if (!HasFatalFailure() && !IsSkipped())
            hook = std::make_unique<nvtest::WebhookReceiver>();
    }
    static QByteArray iso(const QDateTime& at) {
        return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
    }
    // Netvigil.conf: the target by the fast rule, its alerts and recovery to the receiver, and
    // the window when one is given.
    void writeConf(const QByteArray& window = {}) {
        testfs::write(
            dir.filePath("Netvigil.conf"),
            "[monitor]\ntargets=" + target.toUtf8() +
                "\nfast=true\n[alerts]\non_recovery=true\n[webhook]\nurl=http://"
                "127.0.0.1:" +
                QByteArray::number(hook->port()) + "/hook\n" +
                (window.isEmpty() ? QByteArray() : "[maintenance]\nwindow1=" + window + "\n"));
    }
    void reload(DaemonProcess& p) { ::kill(static_cast<pid_t>(p.pid()), SIGHUP); }
    int silence(const QStringList& args) {
        DaemonProcess cmd(args + QStringList{"--dir", dir.path()});
        return cmd.finish() ? cmd.exitCode() : -1;
    }
    // The receiver's messages for the target in that state.
    QList<QJsonObject> received(const char* state) {
        QList<QJsonObject> found;
        for (const QJsonObject& n : std::as_const(hook->Notifications))
            if (n.value("host").toString() == target && n.value("state").toString() == state)
                found << n;
        return found;
    }
    QByteArray get(const QString& path) { return nvtest::get(QUrl("http://" + listen + path)); }

    std::unique_ptr<nvtest::WebhookReceiver> hook;
    const QString router = NetnsTopology::routerAddress();
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(nvtest::freePort());
};

TEST_P(MaintenanceNetns, HoldsAlertsAndKeepsRecoveries) {
    const HoldCase& c = GetParam();
    ASSERT_TRUE(hook && hook->listening());
    const QDateTime from = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QByteArray window = target.toUtf8() + ' ' + iso(from) + ' ';
    writeConf();
    DaemonProcess p({"--dir", dir.path(), "--metrics", listen, router});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + router)) << p.Out.toStdString();
    const QString heldBy =
        c.silence ? "Silence for " + target : "Maintenance window1 for " + target;

    if (c.alertBefore) {
        ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
        ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + target)) << p.Out.toStdString();
        ASSERT_TRUE(testfs::waitFor([&] { return !received("down").isEmpty(); }, 60000))
            << p.Out.toStdString();
    }
    // The hold starts: a window from a minute ago for an hour, or a silence of an hour.
    if (c.silence) {
        ASSERT_EQ(silence({"--silence", target, "1h"}), 0);
    } else {
        writeConf(window + iso(QDateTime::currentDateTimeUtc().addSecs(3600)));
        reload(p);
    }
    ASSERT_TRUE(p.waitForOutput(heldBy + " starts: alerts held until ")) << p.Out.toStdString();
    // Monitoring goes on; the page, the API and the metrics say whose alerts are held.
    EXPECT_TRUE(
        get("/metrics")
            .contains(QStringLiteral("netvigil_silenced{target=\"%1\"} 1").arg(target).toUtf8()));
    EXPECT_TRUE(
        get("/metrics")
            .contains(QStringLiteral("netvigil_silenced{target=\"%1\"} 0").arg(router).toUtf8()));
    EXPECT_TRUE(get("/api/status").contains("\"silenced\":{\"until\":"));
    EXPECT_TRUE(get("/").contains("SILENCED until"));

    if (!c.alertBefore) {
        ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
        ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + target)) << p.Out.toStdString();
        // After the alert's delay: held, and said.
        ASSERT_TRUE(p.waitForOutput("Alert for " + target + " held: ")) << p.Out.toStdString();
    }
    if (c.backInside) {
        ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
        ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + target) == 2; }))
            << p.Out.toStdString();
    }
    // The hold ends (a window a second from now, by its own clock; a silence cleared).
    if (c.silence) {
        ASSERT_EQ(silence({"--silence-clear", target}), 0);
    } else {
        writeConf(window + iso(QDateTime::currentDateTimeUtc().addSecs(1)));
        reload(p);
    }
    ASSERT_TRUE(p.waitForOutput(heldBy + " ends")) << p.Out.toStdString();
    if (!c.backInside) {
        ASSERT_TRUE(testfs::waitFor([&] { return !received("down").isEmpty(); }, 60000))
            << p.Out.toStdString();
        ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    }
    if (c.ups > 0)
        ASSERT_TRUE(testfs::waitFor([&] { return received("up").size() >= c.ups; }, 60000))
            << p.Out.toStdString();
    else
        EXPECT_FALSE(p.Out.contains(" webhook alert to ")) << p.Out.toStdString();
    EXPECT_TRUE(
        get("/metrics")
            .contains(QStringLiteral("netvigil_silenced{target=\"%1\"} 0").arg(target).toUtf8()));

    const QList<QJsonObject> downs = received("down");
    ASSERT_EQ(downs.size(), c.downs) << p.Out.toStdString();
    EXPECT_EQ(received("up").size(), c.ups);
    const QString note = c.silence ? QStringLiteral(" (still down after the silence)")
                                   : QStringLiteral(" (still down after the maintenance window)");
    for (const QJsonObject& d : downs)
        EXPECT_EQ(d.value("text").toString().contains(note), c.noted)
            << d.value("text").toString().toStdString();
    // The router's alerts were never held, nor sent: it stayed up.
    EXPECT_FALSE(p.Out.contains(" Link DOWN to " + router));
}

INSTANTIATE_TEST_SUITE_P(Cases, MaintenanceNetns, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
