// Many sites under one Prometheus and one Alertmanager: three netvigild, each in a network
// namespace of its own watching its own target, scraped by a real Prometheus with the shipped
// rules, whose alerts a real Alertmanager sends to a webhook receiver. A cut at one site gives
// exactly that site's alert, then its resolution.
//
//   test namespace (Prometheus, Alertmanager, receiver)
//     nvs<N>h 10.201.1<N>.1 <--veth--> nvs<N> 10.201.1<N>.2   site<N> (netvigild, metrics :9860)
//                                      nvs<N>t 10.201.2<N>.1 <--veth--> nvt<N> 10.201.2<N>.2
//                                      target<N>
#include "DaemonProcess.h"
#include "PrometheusServer.h"

#include "fixtures/NetnsTopology.h"
#include "fixtures/WebhookReceiver.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using nvtest::daemonSettings;
using nvtest::freePort;
using nvtest::PrometheusServer;

namespace {

// The test cuts site 2 and expects sites 1 and 3 to stay quiet by number, so fewer than three
// sites would break it.
constexpr int kSites = 3;
// One port serves for each site, because each daemon listens on its own address in its own
// namespace.
constexpr int kMetricsPort = 9860;

// The number is joined to the digit before it within the third octet: site 2 is 10.201.12.2.
QString siteAddress(int n) {
    return QStringLiteral("10.201.1%1.2").arg(n);
}
QString targetAddress(int n) {
    return QStringLiteral("10.201.2%1.2").arg(n);
}
// Serves both as the daemon's directory name and as the site label in Prometheus, which the
// expected alert texts end with.
QString siteName(int n) {
    return QStringLiteral("site%1").arg(n);
}

// Splits at each single space, so "link set nvt2 up" becomes ip, link, set, nvt2, up. An argument
// can't contain a space, and a double space would yield an empty argument.
QStringList ip(const QString& args) {
    return QStringList{QStringLiteral("ip")} + args.split(u' ');
}

// Site n: its namespace, linked to ours, and its target's namespace behind it.
bool buildSite(nvtest::NetnsTopology& net, int n) {
    const QString s = QStringLiteral("nvsite%1").arg(n);
    const QString t = QStringLiteral("nvtarget%1").arg(n);
    const QString a = QString::number(n);
    // The chain stops at the first command that fails, and the order matters: both namespaces must
    // exist before a veth peer can be created in them, and a device before it gets an address. The
    // second pair is made inside the site's namespace, so the test's namespace has no interface to
    // the target. Loopback is brought up explicitly because it starts down in a new namespace.
    return net.run({}, ip("netns add " + s)) && net.run({}, ip("netns add " + t)) &&
           net.run({}, ip("link add nvs" + a + "h type veth peer name nvs" + a + " netns " + s)) &&
           net.run(s, ip("link add nvs" + a + "t type veth peer name nvt" + a + " netns " + t)) &&
           net.run({}, ip("addr add 10.201.1" + a + ".1/24 dev nvs" + a + "h")) &&
           net.run({}, ip("link set nvs" + a + "h up")) &&
           net.run(s, ip("addr add 10.201.1" + a + ".2/24 dev nvs" + a)) &&
           net.run(s, ip("link set nvs" + a + " up")) && net.run(s, ip("link set lo up")) &&
           net.run(s, ip("addr add 10.201.2" + a + ".1/24 dev nvs" + a + "t")) &&
           net.run(s, ip("link set nvs" + a + "t up")) &&
           net.run(t, ip("addr add 10.201.2" + a + ".2/24 dev nvt" + a)) &&
           net.run(t, ip("link set nvt" + a + " up")) && net.run(t, ip("link set lo up"));
}

// netvigild inside site n's namespace, serving its metrics on the site's address.
class SiteDaemon {
public:
    SiteDaemon(int n, const QString& dir) {
        // The settings name no host; the target comes from the command line below.
        testfs::write(dir + "/Netvigil.ini", daemonSettings("", false));
        QObject::connect(&P, &QProcess::readyReadStandardOutput,
                         [this] { Out += QString::fromUtf8(P.readAllStandardOutput()); });
        // Standard error arrives on the same channel, so Out also holds the daemon's complaints
        // when an assertion prints it.
        P.setProcessChannelMode(QProcess::MergedChannels);
        // "ip netns exec" replaces itself with the command it runs, so the process id held by P is
        // the daemon's own and a signal sent to it reaches netvigild.
        P.start(QStringLiteral("ip"),
                {"netns", "exec", QStringLiteral("nvsite%1").arg(n), nvtest::kDaemonBinary, "--dir",
                 dir, QStringLiteral("--metrics=%1:%2").arg(siteAddress(n)).arg(kMetricsPort),
                 targetAddress(n)});
        P.waitForStarted(30000);
    }
    ~SiteDaemon() {
        // The check is needed for more than tidiness: processId() is 0 once the process has ended,
        // and kill() with 0 would signal the test's own process group.
        if (P.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(P.processId()), SIGTERM);
            if (!P.waitForFinished(30000)) {
                P.kill();
                P.waitForFinished(30000);
            }
        }
    }
    bool waitForOutput(const QString& text, int times = 1) {
        // Counts over the whole output since the start, not just what is new, so waiting for a
        // repeated line needs times raised. It doesn't notice that the daemon has ended; the wait
        // then runs its full 60 s.
        return testfs::waitFor([&] { return Out.count(text) >= times; }, 60000);
    }
    QProcess P;
    QString Out;
};

class Alertmanager {
public:
    // Grouping by alertname and site keeps different sites out of one notification. send_resolved
    // makes the end of an outage reach the receiver, and the one-hour repeat_interval keeps a
    // lasting alert from being sent again during the test.
    Alertmanager(const QString& dir, quint16 port, quint16 receiver) {
        // Short waits so that a change is sent within seconds.
        testfs::write(dir + "/alertmanager.yml",
                      QStringLiteral("route:\n"
                                     "  receiver: sites\n"
                                     "  group_by: [alertname, site]\n"
                                     "  group_wait: 1s\n"
                                     "  group_interval: 1s\n"
                                     "  repeat_interval: 1h\n"
                                     "receivers:\n"
                                     "  - name: sites\n"
                                     "    webhook_configs:\n"
                                     "      - url: http://127.0.0.1:%1/alerts\n"
                                     "        send_resolved: true\n")
                          .arg(receiver)
                          .toUtf8());
        P.setProcessChannelMode(QProcess::MergedChannels);
        // The empty cluster address turns clustering off, so no further port is opened.
        P.start("prometheus-alertmanager",
                {"--config.file=" + dir + "/alertmanager.yml", "--storage.path=" + dir + "/am",
                 QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                 "--cluster.listen-address=", "--log.level=warn"});
        Started = P.waitForStarted(30000);
    }
    ~Alertmanager() {
        P.terminate();
        // If the process never started, this returns false at once and kill() then does nothing.
        if (!P.waitForFinished(30000)) {
            P.kill();
            P.waitForFinished(30000);
        }
    }
    QProcess P;
    bool Started = false;
};

// Every alert the receiver got, as "status alertname site", in order.
QStringList received(const nvtest::WebhookReceiver& r) {
    QStringList out;
    // A notification carries a whole group, so it can hold several alerts; they are flattened into
    // one list. A missing field becomes an empty string instead of an error. A typical entry is
    // "firing NetvigilLinkDown site2".
    for (const QJsonObject& n : r.Notifications)
        for (const QJsonValue& a : n["alerts"].toArray()) {
            const QJsonObject alert = a.toObject();
            const QJsonObject labels = alert["labels"].toObject();
            out.append(alert["status"].toString() + ' ' + labels["alertname"].toString() + ' ' +
                       labels["site"].toString());
        }
    return out;
}

TEST(ManySites, ACutAtOneSiteAlertsThatSiteOnlyThenResolves) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    // Declared first so that it outlives the daemons, which run in namespaces built through it.
    auto net = nvtest::NetnsTopology::create(&error); // also the guard route for 10.201.0.0/16
    ASSERT_TRUE(net) << error.toStdString();
    for (int n = 1; n <= kSites; ++n)
        ASSERT_TRUE(buildSite(*net, n)) << net->lastError().toStdString();

    // Outlives the servers and daemons declared below, which keep their files in it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Held by pointer because a SiteDaemon can't be moved: QProcess forbids it, and the output
    // handler has captured this.
    std::vector<std::unique_ptr<SiteDaemon>> daemons;
    for (int n = 1; n <= kSites; ++n) {
        // Each daemon needs a directory of its own, as a second netvigild in the same one is
        // refused.
        const QString d = dir.filePath(siteName(n));
        QDir().mkpath(d);
        daemons.push_back(std::make_unique<SiteDaemon>(n, d));
    }
    // A separate loop, so that the daemons come up side by side; site n sits at index n - 1.
    for (int n = 1; n <= kSites; ++n)
        ASSERT_TRUE(daemons[n - 1]->waitForOutput(" Link UP to " + targetAddress(n)))
            << daemons[n - 1]->Out.toStdString();

    nvtest::WebhookReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    const quint16 amPort = freePort();
    const quint16 promPort = freePort();
    // freePort() gives 0 when it finds none.
    ASSERT_TRUE(amPort && promPort);
    Alertmanager alertmanager(dir.path(), amPort, receiver.port());
    ASSERT_TRUE(alertmanager.Started);

    // The shipped rules, beside a configuration shaped like the shipped example.
    ASSERT_TRUE(QFile::copy(QStringLiteral(NV_SOURCE_DIR "/data/prometheus/netvigil-rules.yml"),
                            dir.filePath("netvigil-rules.yml")));
    // Prometheus adds the site label to what it scrapes from that target; this is how an alert can
    // later be told apart by site.
    QString sites;
    for (int n = 1; n <= kSites; ++n)
        sites += QStringLiteral("      - targets: ['%1:%2']\n        labels: {site: %3}\n")
                     .arg(siteAddress(n))
                     .arg(kMetricsPort)
                     .arg(siteName(n));
    // The site list has to come last: its entries, indented by six spaces, continue the
    // static_configs key that ends the fixed part.
    PrometheusServer prometheus(dir.path(), promPort,
                                QStringLiteral("global:\n"
                                               "  scrape_interval: 1s\n"
                                               "  scrape_timeout: 1s\n"
                                               "  evaluation_interval: 1s\n"
                                               "rule_files:\n"
                                               "  - netvigil-rules.yml\n"
                                               "alerting:\n"
                                               "  alertmanagers:\n"
                                               "    - static_configs:\n"
                                               "        - targets: ['127.0.0.1:%1']\n"
                                               "scrape_configs:\n"
                                               "  - job_name: netvigil\n"
                                               "    static_configs:\n")
                                        .arg(amPort)
                                        .toUtf8() +
                                    sites.toUtf8());
    ASSERT_TRUE(prometheus.Started);
    // Each site must be seen as up first, so that the cut is a change from a known state and the
    // check for no alerts below covers a working chain.
    for (int n = 1; n <= kSites; ++n)
        ASSERT_TRUE(prometheus.waitForValue(
            QStringLiteral("netvigil_link_up{site=\"%1\"}").arg(siteName(n)), "1"))
            << prometheus.P.readAll().toStdString();
    EXPECT_TRUE(received(receiver).isEmpty()) << received(receiver).join('\n').toStdString();

    // Site 2's target goes away.
    ASSERT_TRUE(net->run(QStringLiteral("nvtarget2"), ip("link set nvt2 down")))
        << net->lastError().toStdString();
    // Index 1 is site 2. Waiting for the daemon first separates an outage that went unnoticed from
    // an alert that got lost on its way.
    ASSERT_TRUE(daemons[1]->waitForOutput(" Link DOWN to " + targetAddress(2)));
    ASSERT_TRUE(testfs::waitFor(
        [&] { return received(receiver).contains("firing NetvigilLinkDown site2"); }, 120000))
        << received(receiver).join('\n').toStdString() << alertmanager.P.readAll().toStdString();

    // An interface keeps its IPv4 address while it is down, so bringing it up is enough.
    ASSERT_TRUE(net->run(QStringLiteral("nvtarget2"), ip("link set nvt2 up")));
    // The first "Link UP" dates from the start, so the recovery is the second.
    ASSERT_TRUE(daemons[1]->waitForOutput(" Link UP to " + targetAddress(2), 2));
    ASSERT_TRUE(testfs::waitFor(
        [&] { return received(receiver).contains("resolved NetvigilLinkDown site2"); }, 120000))
        << received(receiver).join('\n').toStdString();

    // Only site 2 ever alerted, and its outage came first, then its end. (After the outage the
    // shipped rules also warn that the site's link went down lately: still site 2 alone.)
    const QStringList all = received(receiver);
    for (const QString& a : all)
        EXPECT_TRUE(a.endsWith(" site2")) << a.toStdString();
    EXPECT_EQ(all.first(), "firing NetvigilLinkDown site2");
    // indexOf() gives -1 for a missing entry, which would pass here for the firing one; the waits
    // above have already shown that both are present.
    EXPECT_LT(all.indexOf("firing NetvigilLinkDown site2"),
              all.indexOf("resolved NetvigilLinkDown site2"));
    // The daemons' own output shows that the cut itself stayed local, not just the alerts.
    for (int n : {1, 3})
        EXPECT_FALSE(daemons[n - 1]->Out.contains(" Link DOWN to ")) << n;
}

} // namespace
