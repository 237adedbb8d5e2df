// netvigild watching hosts beside its main one, in network namespaces of the test's own: a
// target that goes down alone, IPv6 targets, a host name, and the witness that tells our own
// uplink from the target, with a push alert held while the uplink is down.
#include "DaemonNetns.h"

#include "fixtures/AiosmtpdServer.h"
#include "fixtures/DnsmasqServer.h"
#include "fixtures/HttpRecorder.h"

#include <QRegularExpression>
#include <csignal>

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::logLines;
using nvtest::NetnsTopology;

namespace {

class TargetsNetns : public DaemonInNetns {
protected:
    // Netvigil.conf: the [monitor] lines, a webhook to the recorder, and more sections.
    void writeConf(const QByteArray& monitor, const QByteArray& more = {}) {
        ASSERT_TRUE(hook.start()) << hook.error().toStdString();
        testfs::write(dir.filePath("Netvigil.conf"),
                      "[monitor]\n" + monitor + "\n[webhook]\nurl=http://127.0.0.1:" +
                          QByteArray::number(hook.port()) + "/hook\n" + more);
    }
    // The SMS by mail to one checked number, through the recorder of mail: SMS delay 10 s,
    // text "down".
    void useSms() {
        ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
        testfs::write(dir.filePath("Netvigil.ini"),
                      "^2^1^64^64^\r\n127.0.0.1^" + QByteArray::number(smtp.port()) +
                          "^tag^down^10^\r\n1^359881234567^1^\r\n0^0^0^0^\r\n\r\n");
    }
    // Every mail whose text holds text.
    QStringList mails(const QString& text) {
        QStringList found;
        for (const AiosmtpdServer::Message& m : smtp.messages())
            if (QString::fromUtf8(m.content).contains(text))
                found << QString::fromUtf8(m.content);
        return found;
    }
    bool waitForMail(const QString& text, int ms = 60000) {
        return testfs::waitFor([&] { return !mails(text).isEmpty(); }, ms);
    }
    // Every request's body that holds text.
    QStringList hookBodies(const QString& text) {
        QStringList found;
        for (const HttpRecorder::Request& r : hook.requests())
            if (QString::fromUtf8(r.body).contains(text))
                found << QString::fromUtf8(r.body);
        return found;
    }
    bool waitForHook(const QString& text, int ms = 60000) {
        return testfs::waitFor([&] { return !hookBodies(text).isEmpty(); }, ms);
    }
    // Drops every echo request (IPv4 and IPv6) that reaches a namespace: a silent cut.
    bool dropEchoes(const QString& ns) {
        return net->run(ns, {"nft", "add table inet nvdrop"}) &&
               net->run(ns, {"nft", "add chain inet nvdrop in { type filter hook input "
                                    "priority 0; }"}) &&
               net->run(ns, {"nft", "add rule inet nvdrop in icmp type echo-request drop"}) &&
               net->run(ns, {"nft", "add rule inet nvdrop in icmpv6 type echo-request drop"});
    }
    bool passEchoes(const QString& ns) { return net->run(ns, {"nft", "delete table inet nvdrop"}); }

    HttpRecorder hook;
    AiosmtpdServer smtp;
    const QString router = NetnsTopology::routerAddress();
};

// The main host (the router) stays up while the target behind it is cut: only the target's
// state lines, in the designed formats, no per-echo lines of it, and the alert names it.
TEST_F(TargetsNetns, ATargetDownAloneIsReportedAndAlertedByItsHost) {
    useSms();
    writeConf("targets=" + target.toUtf8(), "[alerts]\non_recovery=true\n");
    DaemonProcess p({"--dir", dir.path(), router});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + router)) << p.Out.toStdString();

    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + target)) << p.Out.toStdString();
    // After the SMS delay (10 s) the alert names the target.
    ASSERT_TRUE(waitForHook("Link DOWN to " + target)) << p.Out.toStdString();
    EXPECT_TRUE(hookBodies("Link DOWN to " + router).isEmpty());
    ASSERT_TRUE(waitForMail("OT: tag  Link DOWN to " + target + ": down")) << p.Out.toStdString();

    ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + target) == 2; }))
        << p.Out.toStdString();
    // Asked for ([alerts] on_recovery), the recovery goes on every channel.
    ASSERT_TRUE(waitForHook("Link UP to " + target + " after ")) << p.Out.toStdString();
    ASSERT_TRUE(waitForMail("Link UP to " + target + " after ")) << p.Out.toStdString();
    EXPECT_EQ(smtp.messages().size(), 2);

    EXPECT_FALSE(p.Out.contains(" Link DOWN to " + router)) << p.Out.toStdString();
    EXPECT_FALSE(
        p.Out.contains(QRegularExpression(QRegularExpression::escape(target) + " (OK|Error) ->")))
        << p.Out.toStdString();
    EXPECT_TRUE(p.Out.contains(router + " OK -> Delay = "));
    // The log has the same state lines.
    const QStringList log = logLines(dir.filePath("Netvigil.log"));
    EXPECT_EQ(log.filter(QRegularExpression(" Link (UP|DOWN) to " +
                                            QRegularExpression::escape(target) + "(; Path .*)?$"))
                  .size(),
              3)
        << log.join('\n').toStdString();
}

// The main host named in targets= with the fast rule is one host judged by that rule: one line
// per change (the designed lines, no line per echo), one entry in /api/status, one series that
// follows the fast verdict.
TEST_F(TargetsNetns, TheMainHostNamedAsAFastTargetIsOneHost) {
    writeConf("targets=" + target.toUtf8() + "\nfast=true");
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(nvtest::freePort());
    DaemonProcess p({"--dir", dir.path(), "--metrics", listen, target});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Out.toStdString();
    const QByteArray status = nvtest::get(QUrl("http://" + listen + "/api/status"));
    EXPECT_EQ(status.count(QByteArray("\"host\":\"") + target.toUtf8() + '"'), 1)
        << status.toStdString();

    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + target)) << p.Out.toStdString();
    const QString down = QStringLiteral("netvigil_link_up{target=\"%1\"} 0").arg(target);
    ASSERT_TRUE(testfs::waitFor(
        [&] { return nvtest::get(QUrl("http://" + listen + "/metrics")).contains(down.toUtf8()); },
        5000));
    ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + target) == 2; }))
        << p.Out.toStdString();
    EXPECT_EQ(p.Out.count(" Link DOWN to " + target), 1) << p.Out.toStdString();
    EXPECT_FALSE(
        p.Out.contains(QRegularExpression(QRegularExpression::escape(target) + " (OK|Error) ->")))
        << p.Out.toStdString();
}

// SIGHUP (logrotate sends one every week) reaches the alert of every host, an extra target's
// that exists already included, and re-reads [monitor]: a host added is watched at once, the
// others go on without a new line.
TEST_F(TargetsNetns, AReloadReachesEveryHostsAlertAndTheHostsWatched) {
    useSms();
    writeConf("targets=" + target.toUtf8(), "[alerts]\non_recovery=true\n");
    DaemonProcess p({"--dir", dir.path(), router});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Out.toStdString();
    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(waitForMail("Link DOWN to " + target)) << p.Out.toStdString();
    EXPECT_EQ(smtp.messages().first().mailFrom, QStringLiteral("<>")); // the designed null sender

    const QString conf = testfs::read(dir.filePath("Netvigil.conf"));
    testfs::write(dir.filePath("Netvigil.conf"),
                  conf.toUtf8().replace("[monitor]\ntargets=" + target.toUtf8(),
                                        "[monitor]\ntargets=" + target.toUtf8() + ", ::1") +
                      "[smtp]\nmail_from=netvigil@example.net\n");
    ASSERT_EQ(::kill(pid_t(p.pid()), SIGHUP), 0);
    ASSERT_TRUE(p.waitForOutput(" Link UP to ::1")) << p.Out.toStdString();
    ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(waitForMail("Link UP to " + target + " after ")) << p.Out.toStdString();
    // The line is written before the mail goes, but may still wait in the pipe.
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + target) == 2; }))
        << p.Out.toStdString();
    EXPECT_EQ(mails("Link UP to " + target).size(), 1);
    for (const AiosmtpdServer::Message& m : smtp.messages()) {
        if (m.content.contains("Link UP to")) {
            EXPECT_EQ(m.mailFrom, QStringLiteral("netvigil@example.net"));
        }
    }
    EXPECT_EQ(p.Out.count(" Link UP to " + router), 1) << p.Out.toStdString();
    EXPECT_EQ(p.Out.count(" Link UP to " + target), 2) << p.Out.toStdString();
}

// An IPv6 target (a unique local address on the router's link, without duplicate-address
// wait) and ::1, each with its own state; a silent cut of the IPv6 one alone.
TEST_F(TargetsNetns, IPv6TargetsHaveTheirOwnState) {
    const QString ula = "fd00:201:1::2";
    // The guard for the whole IPv6 range first, then the addresses.
    ASSERT_TRUE(net->run(
        {}, {"ip", "-6", "route", "add", "unreachable", "fd00:201::/32", "metric", "9999"}));
    ASSERT_TRUE(net->run({}, {"ip", "addr", "add", "fd00:201:1::1/64", "dev", "nvh0", "nodad"}));
    ASSERT_TRUE(net->run(net->routerNamespace(),
                         {"ip", "addr", "add", ula + "/64", "dev", "nvr0", "nodad"}));
    writeConf("targets=::1, " + ula.toUtf8());
    DaemonProcess p({"--dir", dir.path(), router});
    ASSERT_TRUE(p.waitForOutput(" Link UP to ::1")) << p.Out.toStdString() << p.Err.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + ula)) << p.Out.toStdString();

    ASSERT_TRUE(dropEchoes(net->routerNamespace())) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + ula)) << p.Out.toStdString();
    // The router answers nothing now, the main host included; ::1 stays up.
    EXPECT_FALSE(p.Out.contains(" Link DOWN to ::1"));
    ASSERT_TRUE(passEchoes(net->routerNamespace())) << net->lastError().toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to " + ula) == 2; }))
        << p.Out.toStdString();
}

// A target named by a host name, looked up through a name server of the test's own.
TEST_F(TargetsNetns, AHostNameIsLookedUpAndWatched) {
    QString error;
    auto dns = nvtest::DnsmasqServer::start(target.toUtf8() + " gw.nv.test\n", &error);
    ASSERT_TRUE(dns) << error.toStdString();
    writeConf("targets=gw.nv.test");
    DaemonProcess p({"--dir", dir.path(), router});
    ASSERT_TRUE(p.waitForOutput(" Link UP to gw.nv.test")) << p.Out.toStdString();
    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to gw.nv.test")) << p.Out.toStdString();
}

// A name that never resolves is down with its reason, in the line, /api/status and the alert.
TEST_F(TargetsNetns, ANameThatDoesNotResolveIsDownWithItsReason) {
    QString error;
    auto dns = nvtest::DnsmasqServer::start(target.toUtf8() + " gw.nv.test\n", &error);
    ASSERT_TRUE(dns) << error.toStdString();
    writeConf("targets=nx.nv.test", "[alerts]\n");
    testfs::write(dir.filePath("Netvigil.ini"), "^2^1^64^64^\r\n127.0.0.1^25^tag^down^10^\r\n0^"
                                                "\r\n0^0^0^0^\r\n\r\n");
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(nvtest::freePort());
    DaemonProcess p({"--dir", dir.path(), "--metrics", listen, router});
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to nx.nv.test (cannot resolve nx.nv.test: "))
        << p.Out.toStdString();
    const QByteArray status = nvtest::get(QUrl("http://" + listen + "/api/status"));
    EXPECT_TRUE(status.contains("\"reason\":\"cannot resolve nx.nv.test: "))
        << status.toStdString();
    ASSERT_TRUE(waitForHook("Link DOWN to nx.nv.test (cannot resolve nx.nv.test: "))
        << p.Out.toStdString();
}

// The main host and every witness cut at once: the uplink lines, and the push alert held
// until the uplink is back, then sent saying how long it was down.
TEST_F(TargetsNetns, NoWitnessAnswersHoldsThePushAlertUntilTheUplinkIsBack) {
    for (const char* a : {"10.201.2.3/24", "10.201.2.4/24"})
        ASSERT_TRUE(net->run(net->targetNamespace(), {"ip", "addr", "add", a, "dev", "nvt0"}));
    useSms();
    writeConf("witness=10.201.2.3, 10.201.2.4");
    DaemonProcess p({"--dir", dir.path(), target});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Out.toStdString();

    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" Uplink DOWN (no witness answers)")) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + target)) << p.Out.toStdString();
    // The alert falls due after the SMS delay and waits.
    ASSERT_TRUE(p.waitForOutput(" webhook alert to ")) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" SMS alert waits for the uplink")) << p.Out.toStdString();
    EXPECT_TRUE(hook.requests().isEmpty());
    EXPECT_TRUE(smtp.messages().isEmpty());

    ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" Uplink UP")) << p.Out.toStdString();
    ASSERT_TRUE(waitForHook("Link DOWN to " + target)) << p.Out.toStdString();
    const QString body = hookBodies("Link DOWN to " + target).first();
    EXPECT_TRUE(
        body.contains(QRegularExpression("held back while the uplink was down for 00:00:\\d\\d")))
        << body.toStdString();
    ASSERT_TRUE(waitForMail("OT: tag  down (held back while the uplink was down for 00:00:"))
        << p.Out.toStdString();
    // No witness has a state line of its own.
    EXPECT_FALSE(p.Out.contains("Link DOWN to 10.201.2.3")) << p.Out.toStdString();
    EXPECT_FALSE(p.Out.contains("Link UP to 10.201.2.4")) << p.Out.toStdString();
    const QStringList log = logLines(dir.filePath("Netvigil.log"));
    EXPECT_EQ(log.filter(" Uplink DOWN (no witness answers)").size(), 1);
    EXPECT_EQ(log.filter(QRegularExpression(" Uplink UP$")).size(), 1);
}

} // namespace

// A target that flaps is said once and alerted once on every channel, at once; its changes
// after that make no lines and no alerts (its state is still shown in /api/status).
TEST_F(TargetsNetns, AFlappingTargetIsSaidAndAlertedOnce) {
    // The cuts are real loss too: the DEGRADED rule is off, so the state read is up or down.
    writeConf("targets=" + target.toUtf8() +
                  "\nfast=true\nfast_rate=20\nfast_lost=3\nflap_changes=2\nflap_minutes=60",
              "[degraded]\ntargets=false\n");
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(nvtest::freePort());
    DaemonProcess p({"--dir", dir.path(), "--metrics", listen, router});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput("fast: 20/s, 3 lost: a silent cut in about 0.35 s"))
        << p.Out.toStdString();
    const QByteArray entry = "{\"host\":\"" + target.toUtf8() + "\",\"state\":\"";
    const auto stateIs = [&](const char* state) {
        return testfs::waitFor([&] {
            return nvtest::get(QUrl("http://" + listen + "/api/status")).contains(entry + state);
        });
    };
    // Down and up are said; the next down is the third change: flapping. Two more cuts change
    // it four times more, in silence.
    for (int cut = 0; cut < 4; ++cut) {
        ASSERT_TRUE(dropEchoes(net->targetNamespace())) << net->lastError().toStdString();
        ASSERT_TRUE(stateIs("down")) << "cut " << cut << p.Out.toStdString();
        ASSERT_TRUE(passEchoes(net->targetNamespace())) << net->lastError().toStdString();
        ASSERT_TRUE(stateIs("up")) << "cut " << cut << p.Out.toStdString();
    }
    ASSERT_TRUE(waitForHook("flapping")) << p.Out.toStdString();
    const QString flapping = " Link FLAPPING to " + target;
    EXPECT_EQ(p.Out.count(flapping), 1) << p.Out.toStdString();
    EXPECT_EQ(p.Out.count(" Link DOWN to " + target), 1) << p.Out.toStdString();
    EXPECT_EQ(p.Out.count(" Link UP to " + target), 2) << p.Out.toStdString();
    EXPECT_EQ(hookBodies("Link DOWN to " + target).size(), 1) << p.Out.toStdString();
    EXPECT_GT(p.Out.indexOf(flapping), p.Out.lastIndexOf(" Link UP to " + target));
}

// The main host by its designed rule, with flap_changes= set: the same once, in its own lines.
// Its state is followed by its lines per echo, since the changes after the flapping are unsaid.
TEST_F(TargetsNetns, AFlappingMainHostIsSaidAndAlertedOnce) {
    writeConf("flap_changes=2\nflap_minutes=60");
    DaemonProcess p({"--dir", dir.path(), router});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + router)) << p.Out.toStdString();
    const auto more = [&](const char* line, qsizetype than) {
        return testfs::waitFor([&] { return p.Out.count(line) > than; }, 30000);
    };
    // Down (four lost) and up are said; the next down is the third change: flapping.
    for (int cut = 0; cut < 4; ++cut) {
        const qsizetype lost = p.Out.count("Request timed out");
        ASSERT_TRUE(dropEchoes(net->routerNamespace())) << net->lastError().toStdString();
        ASSERT_TRUE(more("Request timed out", lost + 4)) << "cut " << cut << p.Out.toStdString();
        const qsizetype ok = p.Out.count(" OK -> Delay");
        ASSERT_TRUE(passEchoes(net->routerNamespace())) << net->lastError().toStdString();
        ASSERT_TRUE(more(" OK -> Delay", ok)) << "cut " << cut << p.Out.toStdString();
    }
    ASSERT_TRUE(waitForHook("flapping")) << p.Out.toStdString();
    const QString flapping = " Link FLAPPING to " + router;
    EXPECT_EQ(p.Out.count(flapping), 1) << p.Out.toStdString();
    EXPECT_EQ(p.Out.count(" Link DOWN to " + router), 1) << p.Out.toStdString();
    EXPECT_EQ(p.Out.count(" Link UP to " + router), 2) << p.Out.toStdString();
    EXPECT_GT(p.Out.indexOf(flapping), p.Out.lastIndexOf(" Link UP to " + router));
    EXPECT_EQ(hookBodies("flapping").size(), 1) << p.Out.toStdString();
}
