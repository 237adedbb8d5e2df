// Many sites under one Prometheus and one Alertmanager, run from the shipped prometheus.yml,
// netvigil-rules.yml and alertmanager.yml (only their addresses and the short intervals
// changed): three netvigild, each in a network namespace of its own watching a main host and
// an extra target beyond its uplink, with two witnesses there, and a target all three watch,
// scraped by a real Prometheus whose alerts a real Alertmanager sends to a webhook receiver.
//
//   test namespace (Prometheus, Alertmanager, receiver)
//     nvs<N>h 10.201.1<N>.1 <--veth--> nvs<N> 10.201.1<N>.2     site<N>: netvigild, metrics :9860
//                                      nvs<N>t 10.201.2<N>.1 <--veth--> nvt<N>   upstream<N>:
//                                        .2 main host, .3 extra target, .4 and .5 witnesses,
//                                        and the shared target 10.201.30.2 (one in each)
#include "AlertmanagerServer.h"
#include "DaemonProcess.h"
#include "PrometheusServer.h"
#include "ShippedExample.h"

#include "fixtures/NetnsTopology.h"
#include "fixtures/SiteNamespaces.h"
#include "fixtures/WebhookReceiver.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using nvtest::adaptedExample;
using nvtest::AlertmanagerServer;
using nvtest::daemonSettings;
using nvtest::freePort;
using nvtest::PrometheusServer;

namespace {

constexpr int kSites = 3;
constexpr int kMetricsPort = 9860;
// The sites of the shipped prometheus.yml, in its order.
const QStringList kSiteNames = {"sofia", "plovdiv", "varna"};

// Site n's link to us is nvs<n>, to its upstream nvs<n>t; the upstream's end is nvt<n>, holding
// 2 the main host, 3 the extra target, 4 and 5 the witnesses.
const nvtest::SitePlan kPlan{"nvsite", "nvup", "nvs", "nvt", {2, 3, 4, 5}};

using nvtest::siteAddress;
using nvtest::upstreamHost;
QString mainHost(int n) {
    return upstreamHost(n, 2);
}
QString extraTarget(int n) {
    return upstreamHost(n, 3);
}
// The target every site watches: an address each site's upstream holds, so that the sites'
// reports of it carry the same `target` label and its echoes can be dropped at one site alone.
const QString kSharedTarget = QStringLiteral("10.201.30.2");
QString siteNs(int n) {
    return nvtest::siteNamespace(kPlan, n);
}
QString upstreamNs(int n) {
    return nvtest::upstreamNamespace(kPlan, n);
}

const auto ip = nvtest::ipCommand;

bool buildSite(nvtest::NetnsTopology& net, int n) {
    const QString a = QString::number(n);
    return nvtest::buildSite(net, kPlan, n) &&
           net.run(upstreamNs(n), ip("addr add " + kSharedTarget + "/32 dev nvt" + a)) &&
           net.run(siteNs(n), ip("route add " + kSharedTarget + "/32 dev nvs" + a + "t"));
}

// Echo requests to the hosts, dropped in site n's upstream (a silent outage of those hosts
// alone), and let through again.
bool dropEchoes(nvtest::NetnsTopology& net, int n, const QString& table, const QStringList& hosts) {
    return nvtest::dropEchoes(net, upstreamNs(n), table, hosts);
}
bool passEchoes(nvtest::NetnsTopology& net, int n, const QString& table) {
    return nvtest::passEchoes(net, upstreamNs(n), table);
}

// netvigild inside site n's namespace, serving its metrics on the site's address.
class SiteDaemon {
public:
    SiteDaemon(int n, const QString& dir) {
        testfs::write(dir + "/Netvigil.ini", daemonSettings("", false));
        testfs::write(
            dir + "/Netvigil.conf",
            QStringLiteral("[monitor]\ntargets=%1, %2\nwitness=%3, %4\n")
                .arg(extraTarget(n), kSharedTarget, upstreamHost(n, 4), upstreamHost(n, 5))
                .toUtf8());
        QObject::connect(&P, &QProcess::readyReadStandardOutput,
                         [this] { Out += QString::fromUtf8(P.readAllStandardOutput()); });
        P.setProcessChannelMode(QProcess::MergedChannels);
        P.start(QStringLiteral("ip"),
                {"netns", "exec", siteNs(n), nvtest::kDaemonBinary, "--dir", dir,
                 QStringLiteral("--metrics=%1:%2").arg(siteAddress(n)).arg(kMetricsPort),
                 mainHost(n)});
        P.waitForStarted(30000);
    }
    ~SiteDaemon() {
        if (P.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(P.processId()), SIGTERM);
            if (!P.waitForFinished(30000)) {
                P.kill();
                P.waitForFinished(30000);
            }
        }
    }
    bool waitForOutput(const QString& text, int times = 1) {
        return testfs::waitFor([&] { return Out.count(text) >= times; }, 60000);
    }
    QProcess P;
    QString Out;
};

std::string lines(const QStringList& list) {
    return list.join(u'\n').toStdString();
}

class ManySites : public ::testing::Test {
protected:
    void SetUp() override {
        NV_REQUIRE_PRIVILEGED();
        QString error;
        net = nvtest::NetnsTopology::create(&error); // also the guard route for 10.201.0.0/16
        ASSERT_TRUE(net) << error.toStdString();
        for (int n = 1; n <= kSites; ++n)
            ASSERT_TRUE(buildSite(*net, n)) << net->lastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        for (int n = 1; n <= kSites; ++n) {
            const QString d = dir.filePath(kSiteNames[n - 1]);
            QDir().mkpath(d);
            daemons.push_back(std::make_unique<SiteDaemon>(n, d));
        }
        for (int n = 1; n <= kSites; ++n)
            for (const QString& host : {mainHost(n), extraTarget(n), kSharedTarget})
                ASSERT_TRUE(daemons[n - 1]->waitForOutput(" Link UP to " + host))
                    << daemons[n - 1]->Out.toStdString();
        receiver = std::make_unique<nvtest::WebhookReceiver>(); // in our namespace, made above
        ASSERT_TRUE(receiver->listening());

        const quint16 amPort = freePort();
        const quint16 promPort = freePort();
        ASSERT_TRUE(amPort && promPort);
        // The shipped example; its groups change once a second instead of once a minute.
        const QByteArray amConfig = adaptedExample(
            "alertmanager.yml", {{"http://127.0.0.1:5001/",
                                  QStringLiteral("http://127.0.0.1:%1/").arg(receiver->port()), 2},
                                 {"group_interval: 1m", "group_interval: 1s", 1}});
        ASSERT_FALSE(amConfig.isEmpty());
        alertmanager = std::make_unique<AlertmanagerServer>(dir.path(), amPort, amConfig);
        ASSERT_TRUE(alertmanager->Started);

        // The shipped rules as they are, beside the shipped prometheus.yml scraping and
        // evaluating once a second.
        ASSERT_TRUE(QFile::copy(QStringLiteral(NV_SOURCE_DIR "/data/prometheus/netvigil-rules.yml"),
                                dir.filePath("netvigil-rules.yml")));
        QList<std::tuple<QString, QString, int>> edits = {
            {"scrape_interval: 15s", "scrape_interval: 1s", 1},
            {"evaluation_interval: 15s", "evaluation_interval: 1s", 1},
            {"'127.0.0.1:9093'", QStringLiteral("'127.0.0.1:%1'").arg(amPort), 1}};
        for (int n = 1; n <= kSites; ++n)
            edits.append({QStringLiteral("'monitor.%1.example.net:9860'").arg(kSiteNames[n - 1]),
                          QStringLiteral("'%1:%2'").arg(siteAddress(n)).arg(kMetricsPort), 1});
        const QByteArray promConfig = adaptedExample("prometheus.yml", edits);
        ASSERT_FALSE(promConfig.isEmpty());
        prometheus = std::make_unique<PrometheusServer>(dir.path(), promPort, promConfig);
        ASSERT_TRUE(prometheus->Started);
        for (const QString& site : kSiteNames)
            ASSERT_TRUE(prometheus->waitForValue(
                QStringLiteral("netvigil_uplink_up{site=\"%1\"}").arg(site), "1"))
                << prometheus->P.readAll().toStdString();
        EXPECT_TRUE(received().isEmpty()) << lines(received());
    }

    // Every alert the receiver got, as "status alertname [site] [target]", in order.
    QStringList received() const {
        QStringList out;
        for (const QJsonObject& n : receiver->Notifications)
            for (const QJsonValue& a : n["alerts"].toArray()) {
                const QJsonObject labels = a.toObject()["labels"].toObject();
                QStringList fields{a.toObject()["status"].toString(),
                                   labels["alertname"].toString(), labels["site"].toString(),
                                   labels["target"].toString()};
                fields.removeAll(QString());
                out.append(fields.join(u' '));
            }
        return out;
    }
    // Waits for the alert at the receiver; on failure says what came and what the servers said.
    ::testing::AssertionResult waitForReceived(const QString& alert) {
        if (testfs::waitFor([&] { return received().contains(alert); }, 120000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "received:\n"
               << lines(received()) << "\nAlertmanager:\n"
               << alertmanager->Log.right(6000).toStdString() << "\nPrometheus:\n"
               << prometheus->P.readAll().toStdString();
    }
    // Alertmanager's state of an alert ("active", "suppressed", ...); empty while it has none.
    QString stateAt(const QString& alertname, const QString& site, const QString& target = {}) {
        for (const QJsonValue& v : alertmanager->alerts()) {
            const QJsonObject labels = v.toObject()["labels"].toObject();
            if (labels["alertname"].toString() == alertname && labels["site"].toString() == site &&
                labels["target"].toString() == target)
                return v.toObject()["status"].toObject()["state"].toString();
        }
        return {};
    }
    bool waitForState(const QString& state, const QString& alertname, const QString& site,
                      const QString& target = {}) {
        return testfs::waitFor([&] { return stateAt(alertname, site, target) == state; }, 120000);
    }

    std::unique_ptr<nvtest::NetnsTopology> net;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<SiteDaemon>> daemons;
    std::unique_ptr<nvtest::WebhookReceiver> receiver;
    std::unique_ptr<AlertmanagerServer> alertmanager;
    std::unique_ptr<PrometheusServer> prometheus;
};

// Plovdiv's main host goes away, its witnesses still answer: that link's alert alone, then its
// resolve, and no warning of an outage between scrapes (the scrapes saw this one).
TEST_F(ManySites, ACutAtOneSiteAlertsThatSiteOnlyThenResolves) {
    ASSERT_TRUE(dropEchoes(*net, 2, "nvmain", {mainHost(2)})) << net->lastError().toStdString();
    ASSERT_TRUE(daemons[1]->waitForOutput(" Link DOWN to " + mainHost(2)));
    const QString down = "firing NetvigilLinkDown plovdiv " + mainHost(2);
    ASSERT_TRUE(waitForReceived(down));

    ASSERT_TRUE(passEchoes(*net, 2, "nvmain")) << net->lastError().toStdString();
    ASSERT_TRUE(daemons[1]->waitForOutput(" Link UP to " + mainHost(2), 2));
    ASSERT_TRUE(waitForReceived("resolved NetvigilLinkDown plovdiv " + mainHost(2)));

    EXPECT_EQ(lines(received()), lines({down, "resolved NetvigilLinkDown plovdiv " + mainHost(2)}));
    // The rule saw the down transition and stays quiet all the same.
    EXPECT_FALSE(prometheus
                     ->value("increase(netvigil_link_transitions_total{site=\"plovdiv\","
                             "direction=\"down\"}[10m]) > 0")
                     .isEmpty());
    EXPECT_EQ(
        prometheus->value("ALERTS{alertname=\"NetvigilLinkWentDownBetweenScrapes\"}").toStdString(),
        "");
    for (int n : {1, 3})
        EXPECT_FALSE(daemons[n - 1]->Out.contains(" Link DOWN to ")) << n;
}

// Plovdiv's uplink is cut: its main host, extra target and both witnesses fall silent at once.
// Only the uplink's alert pages; the links' alerts are held back (suppressed) past their group's
// wait, and never sent, not even when everything answers again.
TEST_F(ManySites, AnUplinkCutPagesForTheUplinkAloneAndHoldsTheLinksBack) {
    ASSERT_TRUE(net->run(upstreamNs(2), ip("link set nvt2 down")))
        << net->lastError().toStdString();
    ASSERT_TRUE(daemons[1]->waitForOutput(" Uplink DOWN (no witness answers)"))
        << daemons[1]->Out.toStdString();
    ASSERT_TRUE(waitForReceived("firing NetvigilUplinkDown plovdiv"));
    for (const QString& host : {mainHost(2), extraTarget(2)}) {
        ASSERT_TRUE(waitForState("suppressed", "NetvigilLinkDown", "plovdiv", host))
            << host.toStdString() << stateAt("NetvigilLinkDown", "plovdiv", host).toStdString();
        // The group's wait has ended with the alert still muted.
        ASSERT_TRUE(testfs::waitFor(
            [&] {
                return !alertmanager
                            ->logLines({"msg=flushing", "NetvigilLinkDown", "plovdiv", host})
                            .isEmpty();
            },
            120000))
            << host.toStdString();
        EXPECT_EQ(stateAt("NetvigilLinkDown", "plovdiv", host).toStdString(), "suppressed");
    }

    ASSERT_TRUE(net->run(upstreamNs(2), ip("link set nvt2 up"))) << net->lastError().toStdString();
    ASSERT_TRUE(daemons[1]->waitForOutput(" Uplink UP")) << daemons[1]->Out.toStdString();
    ASSERT_TRUE(waitForReceived("resolved NetvigilUplinkDown plovdiv"));
    EXPECT_EQ(lines(received()),
              lines({"firing NetvigilUplinkDown plovdiv", "resolved NetvigilUplinkDown plovdiv"}));
}

// Varna's extra target goes down alone and pages; then the uplink goes down (main host and
// witnesses), the target answers again, then the uplink does: the target's alert, sent before
// the uplink fell, is not muted by it, so its resolve arrives.
TEST_F(ManySites, TheResolveOfALinkPagedBeforeItsUplinkFellArrives) {
    const QString target = extraTarget(3);
    ASSERT_TRUE(dropEchoes(*net, 3, "nvtarget", {target})) << net->lastError().toStdString();
    ASSERT_TRUE(daemons[2]->waitForOutput(" Link DOWN to " + target));
    ASSERT_TRUE(waitForReceived("firing NetvigilLinkDown varna " + target));

    ASSERT_TRUE(
        dropEchoes(*net, 3, "nvuplink", {mainHost(3), upstreamHost(3, 4), upstreamHost(3, 5)}))
        << net->lastError().toStdString();
    ASSERT_TRUE(daemons[2]->waitForOutput(" Uplink DOWN (no witness answers)"));
    ASSERT_TRUE(waitForReceived("firing NetvigilUplinkDown varna"));
    ASSERT_TRUE(waitForState("suppressed", "NetvigilLinkDown", "varna", mainHost(3)));
    EXPECT_EQ(stateAt("NetvigilLinkDown", "varna", target).toStdString(), "active");

    ASSERT_TRUE(passEchoes(*net, 3, "nvtarget")) << net->lastError().toStdString();
    ASSERT_TRUE(daemons[2]->waitForOutput(" Link UP to " + target, 2));
    ASSERT_TRUE(waitForReceived("resolved NetvigilLinkDown varna " + target));

    ASSERT_TRUE(passEchoes(*net, 3, "nvuplink")) << net->lastError().toStdString();
    ASSERT_TRUE(daemons[2]->waitForOutput(" Uplink UP"));
    ASSERT_TRUE(waitForReceived("resolved NetvigilUplinkDown varna"));
    EXPECT_EQ(
        lines(received()),
        lines({"firing NetvigilLinkDown varna " + target, "firing NetvigilUplinkDown varna",
               "resolved NetvigilLinkDown varna " + target, "resolved NetvigilUplinkDown varna"}));
}

// The shared target's echoes are dropped at sofia and plovdiv: two of the three sites agree, so
// the target pages once, as itself (no site), and resolves once the sites see it again; neither
// site is blamed on its own, and varna never saw it down.
TEST_F(ManySites, ATargetTwoOfThreeSitesSeeDownPagesOnceForItself) {
    for (int n : {1, 2})
        ASSERT_TRUE(dropEchoes(*net, n, "nvshared", {kSharedTarget}))
            << net->lastError().toStdString();
    for (int n : {1, 2})
        ASSERT_TRUE(daemons[n - 1]->waitForOutput(" Link DOWN to " + kSharedTarget)) << n;
    const QString down = "firing NetvigilTargetDown " + kSharedTarget;
    ASSERT_TRUE(waitForReceived(down));

    for (int n : {1, 2})
        ASSERT_TRUE(passEchoes(*net, n, "nvshared")) << net->lastError().toStdString();
    for (int n : {1, 2})
        ASSERT_TRUE(daemons[n - 1]->waitForOutput(" Link UP to " + kSharedTarget, 2)) << n;
    const QString up = "resolved NetvigilTargetDown " + kSharedTarget;
    ASSERT_TRUE(waitForReceived(up));
    EXPECT_EQ(lines(received()), lines({down, up}));
    EXPECT_FALSE(daemons[2]->Out.contains(" Link DOWN to "));
}

// Plovdiv alone loses the shared target: that site cannot reach it, the target is not down.
TEST_F(ManySites, ATargetOneSiteAloneSeesDownPagesForThatSite) {
    ASSERT_TRUE(dropEchoes(*net, 2, "nvshared", {kSharedTarget})) << net->lastError().toStdString();
    ASSERT_TRUE(daemons[1]->waitForOutput(" Link DOWN to " + kSharedTarget));
    const QString down = "firing NetvigilSiteCannotReach plovdiv " + kSharedTarget;
    ASSERT_TRUE(waitForReceived(down));

    ASSERT_TRUE(passEchoes(*net, 2, "nvshared")) << net->lastError().toStdString();
    ASSERT_TRUE(daemons[1]->waitForOutput(" Link UP to " + kSharedTarget, 2));
    const QString up = "resolved NetvigilSiteCannotReach plovdiv " + kSharedTarget;
    ASSERT_TRUE(waitForReceived(up));
    EXPECT_EQ(lines(received()), lines({down, up}));
}

// Varna sees the shared target down and then its netvigild stops; sofia sees it down after
// that. Varna's last report does not count as seeing it down, and it still counts among the
// three watching it: one of three, so sofia cannot reach it and the target is not down (that
// alert would have fired and been sent a minute before sofia's).
TEST_F(ManySites, AStoppedSiteNeverCountsAsSeeingATargetDown) {
    ASSERT_TRUE(dropEchoes(*net, 3, "nvshared", {kSharedTarget})) << net->lastError().toStdString();
    ASSERT_TRUE(daemons[2]->waitForOutput(" Link DOWN to " + kSharedTarget));
    ASSERT_TRUE(prometheus->waitForValue(
        QStringLiteral("netvigil_target:sites_down:count{target=\"%1\"}").arg(kSharedTarget), "1"));
    daemons[2].reset(); // SIGTERM, and waits for it to end
    ASSERT_TRUE(prometheus->waitForValue("up{site=\"varna\"}", "0"));

    ASSERT_TRUE(dropEchoes(*net, 1, "nvshared", {kSharedTarget})) << net->lastError().toStdString();
    ASSERT_TRUE(daemons[0]->waitForOutput(" Link DOWN to " + kSharedTarget));
    ASSERT_TRUE(waitForReceived("firing NetvigilSiteCannotReach sofia " + kSharedTarget));
    EXPECT_EQ(prometheus
                  ->value(QStringLiteral("netvigil_target:sites_watching:count{target=\"%1\"}")
                              .arg(kSharedTarget))
                  .toStdString(),
              "3");
    for (const QString& alert : received())
        EXPECT_FALSE(alert.contains("NetvigilTargetDown") ||
                     alert.contains("varna " + kSharedTarget))
            << alert.toStdString();
}

} // namespace
