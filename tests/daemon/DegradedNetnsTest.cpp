// netvigild watching a target that stays up while nftables in its namespace drops a share of
// its echoes: the DEGRADED line, the metric, /api/status and the webhook's alert, then the
// HEALTHY line and the recovery once the loss ends. And every channel's DEGRADED alert and its
// recovery, for a target whose round trip is too slow.
#include "DaemonNetns.h"

#include "fixtures/AiosmtpdServer.h"
#include "fixtures/FakeModem.h"
#include "fixtures/HttpRecorder.h"
#include "fixtures/TestCertificates.h"

#include <functional>

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::NetnsTopology;

namespace {

class DegradedNetns : public DaemonInNetns {
protected:
    // Drops each echo request to a namespace with the given chance (percent).
    bool loseEchoes(const QString& ns, int percent) {
        return net->run(ns, {"nft", "add table inet nvloss"}) &&
               net->run(ns, {"nft", "add chain inet nvloss in { type filter hook input "
                                    "priority 0; }"}) &&
               net->run(ns, {"nft", "add rule inet nvloss in icmp type echo-request numgen "
                                    "random mod 100 < " +
                                        QString::number(percent) + " drop"});
    }
    bool stopLosing(const QString& ns) { return net->run(ns, {"nft", "delete table inet nvloss"}); }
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

struct LossCase {
    const char* name;
    bool mainHost;    // the loss is the main host's (the router), else the extra target's
    const char* conf; // [degraded] lines beside the window and the alert's delay
    int percent;
};

// The test's name carries the case's name, not the struct's bytes (which hold pointers).
void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.name;
}

// An extra target: 20 % loss at five echoes a second (six lost in a row, a false DOWN, once in
// about 50 minutes), raised on the absolute cap (no usual figure yet). The main host, judged
// only with main=true: 25 % at its designed echo every 2 s over a 2 minute window.
const LossCase kCases[] = {
    {"an extra target by the fast rule", false, "", 20},
    {"the main host with main=true", true, "main=true\nwindow_minutes=2\n", 25},
};

class DegradedLoss : public DegradedNetns, public testing::WithParamInterface<LossCase> {};

TEST_P(DegradedLoss, RaisesDegradedEverywhereAndClearsAfterIt) {
    const LossCase& c = GetParam();
    ASSERT_TRUE(hook.start()) << hook.error().toStdString();
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[monitor]\ntargets=" + target.toUtf8() +
                      "\nfast=true\n[degraded]\nwindow_minutes=1\nalert_after_minutes=0\n" +
                      c.conf + "[alerts]\non_recovery=true\n[webhook]\nurl=http://127.0.0.1:" +
                      QByteArray::number(hook.port()) + "/hook\n");
    DaemonProcess p({"--dir", dir.path(), "--metrics", listen, router});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + router)) << p.Out.toStdString();
    const QString host = c.mainHost ? router : target;
    const QString other = c.mainHost ? target : router;
    const QString ns = c.mainHost ? net->routerNamespace() : net->targetNamespace();
    const QString series = QStringLiteral("netvigil_link_degraded{target=\"%1\"} ").arg(host);
    ASSERT_TRUE(get("/metrics").contains((series + "0").toUtf8()));

    ASSERT_TRUE(loseEchoes(ns, c.percent)) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link DEGRADED to " + host + ": loss ", 180000))
        << p.Out.toStdString();
    EXPECT_TRUE(p.Out.contains("(no usual figure yet)")) << p.Out.toStdString();
    EXPECT_TRUE(get("/metrics").contains((series + "1").toUtf8()));
    ASSERT_TRUE(testfs::waitFor(
        [&] { return get("/api/status").contains("\"state\":\"degraded\""); }, 5000))
        << get("/api/status").toStdString();
    ASSERT_TRUE(hookGot("Link DEGRADED to " + host + ": loss ")) << p.Out.toStdString();

    ASSERT_TRUE(stopLosing(ns)) << net->lastError().toStdString();
    // At a quarter lost, the designed rule may see four in a row: that DOWN ends the DEGRADED
    // state, and its UP is the DEGRADED alert's recovery, however short the outage was.
    const QString healthy = " Link HEALTHY to " + host + " after ";
    const QString up = " Link UP to " + host;
    const auto after = [&](const QString& text) {
        return p.Out.indexOf(text, p.Out.lastIndexOf(" Link DEGRADED to " + host)) > 0;
    };
    ASSERT_TRUE(testfs::waitFor([&] { return after(healthy) || after(up); }, 240000))
        << p.Out.toStdString();
    EXPECT_TRUE(get("/metrics").contains((series + "0").toUtf8()));
    if (after(healthy))
        ASSERT_TRUE(hookGot(healthy.trimmed())) << p.Out.toStdString();
    else {
        ASSERT_TRUE(c.mainHost) << p.Out.toStdString();
        ASSERT_TRUE(hookGot(up.trimmed())) << p.Out.toStdString();
    }
    EXPECT_FALSE(p.Out.contains(" Link DEGRADED to " + other + ":")) << p.Out.toStdString();
    if (!c.mainHost) {
        EXPECT_FALSE(p.Out.contains(" Link DOWN to " + router)) << p.Out.toStdString();
        // Unset, the main host keeps its designed two states: no series of it either.
        EXPECT_FALSE(
            get("/metrics")
                .contains(
                    QStringLiteral("netvigil_link_degraded{target=\"%1\"}").arg(router).toUtf8()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DegradedLoss, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LossCase>& info) {
                             return info.param.mainHost ? std::string("MainHostWithMainTrue")
                                                        : std::string("ExtraTargetFastRule");
                         });

// Every request body of a recorder.
QStringList bodiesOf(HttpRecorder& r) {
    QStringList all;
    for (const HttpRecorder::Request& q : r.requests())
        all << QString::fromUtf8(q.body);
    return all;
}

// A target that answers every echo 1.5 s late (the median cap is 1 s) from its start: DEGRADED
// by its round trip without a loss or a DOWN. Every channel gets its alert at once and, when the
// round trip is back to 20 ms, its recovery.
TEST_F(DegradedNetns, EveryChannelGetsTheDegradedAlertAndItsRecovery) {
    TestCertificates certs; // the Telegram API only over https: its token goes with it
    ASSERT_TRUE(certs.make()) << certs.error().toStdString();
    HttpRecorder ntfy, telegram(certs.serverArgs(TestCertificates::Good) +
                                QStringList{"--body", R"({"ok":true})"});
    AiosmtpdServer smtp;
    FakeModem modem;
    for (auto* r : {&hook, &ntfy, &telegram})
        ASSERT_TRUE(r->start()) << r->error().toStdString();
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    ASSERT_TRUE(modem.start()) << modem.error().toStdString();
    ASSERT_TRUE(net->startResponder(1500)) << net->lastError().toStdString();
    const auto origin = [](const HttpRecorder& r, const char* scheme = "http") {
        return QByteArray(scheme) + "://127.0.0.1:" + QByteArray::number(r.port());
    };
    testfs::write(dir.filePath("Netvigil.ini"),
                  "^2^1^64^64^\r\n127.0.0.1^" + QByteArray::number(smtp.port()) +
                      "^tag^down^10^\r\n1^359881234567^1^\r\n0^0^0^0^\r\n\r\n");
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[monitor]\ntargets=" + target.toUtf8() +
                      "\nfast=true\n[degraded]\nwindow_minutes=1\nalert_after_minutes=0\n"
                      "[alerts]\non_recovery=true\n[webhook]\nurl=" +
                      origin(hook) + "/hook\n[ntfy]\nurl=" + origin(ntfy) +
                      "/alerts\n[telegram]\ntoken=123456:ABCdef\nchat_id=42\napi=" +
                      origin(telegram, "https") + "\nca_file=" + certs.caFile().toUtf8() +
                      "\n[modem]\ndevice=" + modem.device().toUtf8() + "\n");
    DaemonProcess p({"--dir", dir.path(), router});
    const QString degraded = "Link DEGRADED to " + target + ": round trip median ";
    const QString healthy = "Link HEALTHY to " + target + " after ";
    ASSERT_TRUE(p.waitForOutput(" " + degraded, 60000)) << p.Out.toStdString();

    const struct {
        const char* channel;
        std::function<QStringList()> texts;
    } channels[] = {
        {"webhook", [&] { return bodiesOf(hook); }},
        {"ntfy", [&] { return bodiesOf(ntfy); }},
        {"telegram", [&] { return bodiesOf(telegram); }},
        {"SMS by mail",
         [&] {
             QStringList all;
             for (const AiosmtpdServer::Message& m : smtp.messages())
                 all << QString::fromUtf8(m.content);
             return all;
         }},
        {"modem", [&] { return modem.bodies(); }},
    };
    const auto got = [](const QStringList& texts, const QString& text) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const QString& t) { return t.contains(text); });
    };
    for (const auto& c : channels)
        EXPECT_TRUE(testfs::waitFor([&] { return got(c.texts(), degraded); }, 60000))
            << c.channel << ": " << c.texts().join("\n---\n").toStdString();

    ASSERT_TRUE(net->responderDelay(20)) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" " + healthy, 180000)) << p.Out.toStdString();
    for (const auto& c : channels)
        EXPECT_TRUE(testfs::waitFor([&] { return got(c.texts(), healthy); }, 60000))
            << c.channel << ": " << c.texts().join("\n---\n").toStdString();
    EXPECT_FALSE(p.Out.contains(" Link DOWN to ")) << p.Out.toStdString();
    EXPECT_FALSE(p.Out.contains(": loss ")) << p.Out.toStdString();
}

} // namespace
