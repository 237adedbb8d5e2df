// netvigild watching a target that stays up while nftables in its namespace drops a share of
// its echoes: the DEGRADED line, the metric, /api/status and the webhook's alert, then the
// HEALTHY line and the recovery once the loss ends.
#include "DaemonNetns.h"

#include "fixtures/HttpRecorder.h"

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::NetnsTopology;

namespace {

class DegradedNetns : public DaemonInNetns {
protected:
    // Drops each echo request to the target's namespace with the given chance (percent).
    bool loseEchoes(int percent) {
        const QString ns = net->targetNamespace();
        return net->run(ns, {"nft", "add table inet nvloss"}) &&
               net->run(ns, {"nft", "add chain inet nvloss in { type filter hook input "
                                    "priority 0; }"}) &&
               net->run(ns, {"nft", "add rule inet nvloss in icmp type echo-request numgen "
                                    "random mod 100 < " +
                                        QString::number(percent) + " drop"});
    }
    bool stopLosing() {
        return net->run(net->targetNamespace(), {"nft", "delete table inet nvloss"});
    }
    bool hookGot(const QString& text) {
        return testfs::waitFor(
            [&] {
                for (const HttpRecorder::Request& r : hook.requests())
                    if (QString::fromUtf8(r.body).contains(text))
                        return true;
                return false;
            },
            120000);
    }
    QByteArray get(const QString& path) { return nvtest::get(QUrl("http://" + listen + path)); }

    HttpRecorder hook;
    const QString router = NetnsTopology::routerAddress();
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(nvtest::freePort());
};

// 20 % loss at five echoes a second: no false DOWN to speak of (six in a row: once in about
// 50 minutes), DEGRADED by loss within seconds on the absolute cap (no usual figure yet).
TEST_F(DegradedNetns, LossToOneTargetRaisesDegradedEverywhereAndClearsAfterIt) {
    ASSERT_TRUE(hook.start()) << hook.error().toStdString();
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[monitor]\ntargets=" + target.toUtf8() +
                      "\nfast=true\n[degraded]\nwindow_minutes=1\nalert_after_minutes=0\n"
                      "[alerts]\non_recovery=true\n[webhook]\nurl=http://127.0.0.1:" +
                      QByteArray::number(hook.port()) + "/hook\n");
    DaemonProcess p({"--dir", dir.path(), "--metrics", listen, router});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Out.toStdString();
    const QString series = QStringLiteral("netvigil_link_degraded{target=\"%1\"} ").arg(target);
    ASSERT_TRUE(get("/metrics").contains((series + "0").toUtf8()));

    ASSERT_TRUE(loseEchoes(20)) << net->lastError().toStdString();
    const QString raised = " Link DEGRADED to " + target + ": loss ";
    ASSERT_TRUE(p.waitForOutput(raised, 120000)) << p.Out.toStdString();
    EXPECT_TRUE(p.Out.contains("(no usual figure yet)")) << p.Out.toStdString();
    EXPECT_TRUE(get("/metrics").contains((series + "1").toUtf8()));
    ASSERT_TRUE(testfs::waitFor(
        [&] { return get("/api/status").contains("\"state\":\"degraded\""); }, 5000))
        << get("/api/status").toStdString();
    ASSERT_TRUE(hookGot("Link DEGRADED to " + target + ": loss ")) << p.Out.toStdString();

    ASSERT_TRUE(stopLosing()) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link HEALTHY to " + target + " after ", 180000))
        << p.Out.toStdString();
    EXPECT_TRUE(get("/metrics").contains((series + "0").toUtf8()));
    ASSERT_TRUE(hookGot("Link HEALTHY to " + target + " after ")) << p.Out.toStdString();
    EXPECT_FALSE(p.Out.contains(" Link DOWN to " + router)) << p.Out.toStdString();
    // The main host keeps its designed two states: nothing of it is judged for DEGRADED.
    EXPECT_FALSE(p.Out.contains(" Link DEGRADED to " + router + ":")) << p.Out.toStdString();
    EXPECT_FALSE(
        get("/metrics")
            .contains(
                QStringLiteral("netvigil_link_degraded{target=\"%1\"}").arg(router).toUtf8()));
}

} // namespace
