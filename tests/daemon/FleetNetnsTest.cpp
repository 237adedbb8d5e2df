// The fleet page between real sites: three netvigild, each in a network namespace of its own
// watching its own main host and one target all three share (an address each site reaches
// through its own upstream), and site 1 also reading every site's /api/status, beside three
// hostile fakes, for its /fleet page, watched in headless Chromium.
//
//   test namespace (Chromium, hostile fakes on 10.201.11.1, forwards between the sites)
//     nvs<N>h 10.201.1<N>.1 <--veth--> nvf<N> 10.201.1<N>.2     site<N>: netvigild, :9860
//                                      nvf<N>t 10.201.2<N>.1 <--veth--> nvg<N>   upstream<N>:
//                                        10.201.2<N>.2 the main host, 10.201.99.1 the shared one
#include "DaemonProcess.h"

#include "fixtures/ChromiumDevTools.h"
#include "fixtures/HeadlessChromium.h"
#include "fixtures/NetnsTopology.h"
#include "fixtures/ScriptPeer.h"
#include "fixtures/SiteNamespaces.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int kSites = 3;
constexpr int kPort = 9860;
const QString kShared = QStringLiteral("10.201.99.1");

// Site n's link to us is nvf<n>, to its upstream nvf<n>t; the upstream's end is nvg<n>.
const nvtest::SitePlan kPlan{"nvfleet", "nvfup", "nvf", "nvg", {2, 4}};

using nvtest::siteAddress;
QString siteName(int n) {
    return QStringLiteral("%1:%2").arg(siteAddress(n)).arg(kPort);
}
QString mainHost(int n) {
    return nvtest::upstreamHost(n, 2);
}
QString witness(int n) {
    return nvtest::upstreamHost(n, 4);
}
QString siteNs(int n) {
    return nvtest::siteNamespace(kPlan, n);
}
QString upstreamNs(int n) {
    return nvtest::upstreamNamespace(kPlan, n);
}

bool buildSite(nvtest::NetnsTopology& net, int n) {
    const auto ip = nvtest::ipCommand;
    const QString s = siteNs(n);
    // The other sites through the test namespace (which holds the guard route), the shared
    // target through this site's own upstream.
    return nvtest::buildSite(net, kPlan, n) &&
           net.run(upstreamNs(n), ip("addr add " + kShared + "/32 dev lo")) &&
           net.run(s, ip("route add 10.201.0.0/16 via " + nvtest::siteGateway(n))) &&
           net.run(s, ip("route add " + kShared + "/32 via " + mainHost(n)));
}

bool dropShared(nvtest::NetnsTopology& net, int n) {
    return nvtest::dropEchoes(net, upstreamNs(n), QStringLiteral("nvcut"), {kShared});
}

class Site {
public:
    Site(int n, const QString& dir, const QStringList& fleet) {
        testfs::write(dir + "/Netvigil.ini", nvtest::daemonSettings("", false));
        QByteArray conf = "[monitor]\ntargets=" + kShared.toUtf8() + "\n";
        if (n == 2) // one site with a witness, for its uplink on the page
            conf += "witness=" + witness(n).toUtf8() + "\n";
        if (!fleet.isEmpty())
            conf += "[fleet]\nsites=" + fleet.join(", ").toUtf8() + "\nrefresh_seconds=1\n";
        testfs::write(dir + "/Netvigil.conf", conf);
        QObject::connect(&P, &QProcess::readyReadStandardOutput,
                         [this] { Out += QString::fromUtf8(P.readAllStandardOutput()); });
        P.setProcessChannelMode(QProcess::MergedChannels);
        P.start("ip",
                {"netns", "exec", siteNs(n), nvtest::kDaemonBinary, "--dir", dir,
                 QStringLiteral("--metrics=%1:%2").arg(siteAddress(n)).arg(kPort), mainHost(n)});
        P.waitForStarted(30000);
    }
    ~Site() { stop(); }
    void stop() {
        if (P.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(P.processId()), SIGTERM);
        if (!P.waitForFinished(30000)) {
            P.kill();
            P.waitForFinished(30000);
        }
    }
    bool waitForOutput(const QString& text) {
        return testfs::waitFor([&] { return Out.contains(text); }, 60000);
    }
    QProcess P;
    QString Out;
};

class Fleet : public ::testing::Test {
protected:
    void SetUp() override {
        NV_REQUIRE_PRIVILEGED();
        ASSERT_FALSE(nvtest::HeadlessChromium::program().isEmpty()) << "chromium is not installed";
        QString error;
        net = nvtest::NetnsTopology::create(&error); // the guard route for 10.201.0.0/16 first
        ASSERT_TRUE(net) << error.toStdString();
        for (int n = 1; n <= kSites; ++n)
            ASSERT_TRUE(buildSite(*net, n)) << net->lastError().toStdString();
        ASSERT_TRUE(net->run({}, {"sysctl", "-qw", "net.ipv4.ip_forward=1"}))
            << net->lastError().toStdString();
        QStringList fleet;
        for (int n = 1; n <= kSites; ++n)
            fleet.append(QStringLiteral("http://") + siteName(n));
        for (const QString mode : {"slow", "endless", "huge"}) {
            hostile.push_back(std::make_unique<ScriptPeer>(
                QStringLiteral("fleet_sites.py"), QStringList{"--host", "10.201.11.1", mode},
                [](const QByteArray&) {}));
            ASSERT_TRUE(hostile.back()->start()) << hostile.back()->error().toStdString();
            fleet.append(QStringLiteral("http://10.201.11.1:%1").arg(hostile.back()->port()));
        }
        ASSERT_TRUE(dir.isValid());
        for (int n = 1; n <= kSites; ++n) {
            const QString d = dir.filePath(QStringLiteral("site%1").arg(n));
            QDir().mkpath(d);
            sites.push_back(std::make_unique<Site>(n, d, n == 1 ? fleet : QStringList{}));
        }
        for (int n = 1; n <= kSites; ++n)
            for (const QString& host : {mainHost(n), kShared})
                ASSERT_TRUE(sites[n - 1]->waitForOutput(" Link UP to " + host))
                    << sites[n - 1]->Out.toStdString();
    }

    QString url(const char* path) const {
        return QStringLiteral("http://%1%2").arg(siteName(1), QLatin1String(path));
    }
    // The page as the browser has it once it holds every text (or the last one seen).
    ::testing::AssertionResult waitForPage(const QStringList& texts,
                                           const QStringList& absent = {}) {
        QByteArray dom;
        QString error;
        const bool ok = testfs::waitFor(
            [&] {
                dom = chromium.dumpDom(url("/fleet"), &error);
                for (const QString& t : texts)
                    if (!dom.contains(t.toUtf8()))
                        return false;
                for (const QString& t : absent)
                    if (dom.contains(t.toUtf8()))
                        return false;
                return true;
            },
            120000);
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << error.toStdString() << "\n" << dom.toStdString();
    }
    // With NV_FLEET_SHOTS=DIR, pictures of the page at a desktop's and a phone's width.
    void shoot(const QString& name) {
        const QString shots = QString::fromLocal8Bit(qgetenv("NV_FLEET_SHOTS"));
        QString error;
        if (!shots.isEmpty())
            for (const int width : {1280, 390})
                chromium.screenshot(url("/fleet"),
                                    QStringLiteral("%1/%2-%3.png").arg(shots, name).arg(width),
                                    &error, width, 1600);
    }
    QJsonObject fleetJson() {
        return QJsonDocument::fromJson(nvtest::get(QUrl(url("/api/fleet")))).object();
    }

    std::unique_ptr<nvtest::NetnsTopology> net;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<ScriptPeer>> hostile;
    std::vector<std::unique_ptr<Site>> sites;
    nvtest::HeadlessChromium chromium;
};

// Every site's targets; a cut at one site is that site's alone; at two of three, the target is
// down; a stopped site has not answered.
TEST_F(Fleet, ShowsEverySiteAndJudgesTheSharedTargetBySitesThatAgree) {
    QStringList all;
    for (int n = 1; n <= kSites; ++n)
        all << "data-site=\"" + siteName(n) + "\" data-fresh=\"true\"" << mainHost(n);
    ASSERT_TRUE(waitForPage(all + QStringList{"3 of 6 sites answering", kShared,
                                              "Uplink: <span class=\"state up\">UP</span>"}));
    // A site without [fleet] serves no fleet page, as before.
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> r(
        nam.get(QNetworkRequest(QUrl(QStringLiteral("http://%1/fleet").arg(siteName(2))))));
    ASSERT_TRUE(testfs::waitFor([&] { return r->isFinished(); }, 10000));
    EXPECT_EQ(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    ASSERT_TRUE(dropShared(*net, 2)) << net->lastError().toStdString();
    ASSERT_TRUE(sites[1]->waitForOutput(" Link DOWN to " + kShared));
    ASSERT_TRUE(waitForPage({"site " + siteName(2) + " cannot reach " + kShared}, {" is DOWN: "}));

    ASSERT_TRUE(dropShared(*net, 3)) << net->lastError().toStdString();
    ASSERT_TRUE(sites[2]->waitForOutput(" Link DOWN to " + kShared));
    ASSERT_TRUE(waitForPage({kShared + " is DOWN: 2 of 3 sites see it down"}, {" cannot reach "}));
    shoot("down");

    sites[2]->stop();
    ASSERT_TRUE(waitForPage({"site " + siteName(3) + " has not answered for",
                             "data-site=\"" + siteName(3) + "\" data-fresh=\"false\""}));
    // Its last targets are kept on the page, but it has no vote: one of the two left sees the
    // target down, which is that site's problem.
    ASSERT_TRUE(waitForPage({"site " + siteName(2) + " cannot reach " + kShared}));
}

// The hostile sites are only "not answered", each with its reason, while the real ones stay
// fresh; and the page fits a phone's 390 px without sideways scrolling, its text >= 11 px.
TEST_F(Fleet, HostileSitesCostTheOthersNothingAndThePageFitsAPhone) {
    const auto settled = [&](const QJsonObject& f) {
        int answering = 0, withReason = 0;
        for (const QJsonValue& v : f["sites"].toArray()) {
            answering += v.toObject()["answering"].toBool() ? 1 : 0;
            withReason += v.toObject()["problem"].isString() ? 1 : 0;
        }
        return answering == kSites && withReason == 3;
    };
    QJsonObject first;
    ASSERT_TRUE(testfs::waitFor([&] { return settled(first = fleetJson()); }, 60000))
        << QJsonDocument(first).toJson().toStdString();
    const QStringList reasons = {"no answer within 5 s", "the answer is over 1024 KiB"};
    for (const QJsonValue& v : first["sites"].toArray()) {
        const QString problem = v.toObject()["problem"].toString();
        EXPECT_TRUE(v.toObject()["answering"].toBool() || reasons.contains(problem))
            << problem.toStdString();
    }
    // The real sites are read again and again meanwhile.
    const QString before = first["sites"][1]["answered_at"].toString();
    QJsonObject later;
    ASSERT_TRUE(testfs::waitFor(
        [&] {
            later = fleetJson();
            return settled(later) && later["sites"][1]["answered_at"].toString() > before;
        },
        60000));

    nvtest::ChromiumDevTools browser;
    QString error;
    ASSERT_TRUE(browser.start(&error)) << error.toStdString();
    ASSERT_TRUE(browser.setViewport(390, 800, true, &error)) << error.toStdString();
    ASSERT_TRUE(browser.open(url("/fleet"), &error)) << error.toStdString();
    EXPECT_LE(browser.evaluate("document.documentElement.scrollWidth", &error).toInt(), 390)
        << error.toStdString();
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('section.site').length", &error).toInt(),
              6);
    const double smallest =
        browser
            .evaluate("Math.min(...[...document.querySelectorAll('body *')].filter("
                      "e => e.childNodes.length && [...e.childNodes].some("
                      "c => c.nodeType === 3 && c.textContent.trim())).map("
                      "e => parseFloat(getComputedStyle(e).fontSize)))",
                      &error)
            .toDouble();
    EXPECT_GE(smallest, 11.0) << error.toStdString();
    shoot("hostile");
}

} // namespace
