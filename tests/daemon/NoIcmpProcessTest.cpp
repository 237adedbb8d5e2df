// netvigild without ICMP permission: a network namespace of the test's own forbids ping
// sockets ("1 0") and the program runs without CAP_NET_RAW. Hosts written as URLs are watched
// over their probes; hosts that need echoes are refused with the usual texts.
#include "DaemonProcess.h"

#include "fixtures/NetnsTopology.h"
#include "fixtures/ProbePeer.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using nvtest::DaemonProcess;

namespace {

// The capability every way of sending echoes without ping sockets needs, dropped for good.
const QStringList kWithoutRawSockets = {
    QStringLiteral("setpriv"), QStringLiteral("--bounding-set=-net_raw"),
    QStringLiteral("--inh-caps=-net_raw"), QStringLiteral("--")};

const QString kRefusedEchoes = QStringLiteral("Extra targets are not watched: ping socket: ");

class NoIcmpProcess : public ::testing::Test {
protected:
    void SetUp() override {
        NV_REQUIRE_PRIVILEGED();
        QString error;
        ASSERT_TRUE(nvtest::enterPrivateNamespaces(&error)) << error.toStdString();
        ASSERT_TRUE(nvtest::setPingSocketsAllowed(false, &error)) << error.toStdString();
        ASSERT_TRUE(dir.isValid());
        testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1"));
    }

    std::unique_ptr<DaemonProcess> start(const QString& mainHost) {
        return std::make_unique<DaemonProcess>(QStringList{"--dir", dir.path(), mainHost},
                                               QStringList{}, kWithoutRawSockets);
    }

    QTemporaryDir dir;
};

struct UrlCase {
    const char* name;
    const char* monitor;        // more [monitor] lines
    bool mainInTargets = false; // the fast rule's watch judges the main host
};

class NoIcmpUrlHosts : public NoIcmpProcess, public ::testing::WithParamInterface<UrlCase> {};

// The main host and every target written as URLs: each UP, then DOWN when its server goes,
// and nothing said about echoes.
TEST_P(NoIcmpUrlHosts, WatchedOverTheirProbes) {
    ProbePeer main({QStringLiteral("tcp"), QStringLiteral("accept")});
    ProbePeer http({QStringLiteral("http")});
    ASSERT_TRUE(main.start()) << main.error().toStdString();
    ASSERT_TRUE(http.start()) << http.error().toStdString();
    const QString mainUrl = QStringLiteral("tcp://127.0.0.1:%1?refused=down").arg(main.port());
    const QString httpPeer = QStringLiteral("127.0.0.1:%1").arg(http.port());
    const QString httpUrl = QStringLiteral("http://") + httpPeer + QStringLiteral("/health");
    const QString targets = GetParam().mainInTargets ? httpUrl + ", " + mainUrl : httpUrl;
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[monitor]\ntargets=" + targets.toUtf8() + "\n" + GetParam().monitor);

    const auto p = start(mainUrl);
    ASSERT_TRUE(p->waitForOutput(" Link UP to " + mainUrl)) << p->Out.toStdString();
    ASSERT_TRUE(p->waitForOutput(" Link UP to " + httpUrl)) << p->Out.toStdString();

    http.stop();
    ASSERT_TRUE(
        p->waitForOutput(" Link DOWN to " + httpUrl + " (connection refused by " + httpPeer + ")"))
        << p->Out.toStdString();
    main.stop();
    ASSERT_TRUE(p->waitForOutput(" Link DOWN to " + mainUrl)) << p->Out.toStdString();
    EXPECT_FALSE(p->Out.contains("not watched")) << p->Out.toStdString();
    EXPECT_FALSE(p->Err.contains("ping handle")) << p->Err.toStdString();

    ::kill(static_cast<pid_t>(p->pid()), SIGTERM);
    ASSERT_TRUE(p->finish());
    EXPECT_EQ(p->exitCode(), 0) << p->Err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rules, NoIcmpUrlHosts,
                         ::testing::Values(UrlCase{"Designed", ""}, UrlCase{"Fast", "fast=true\n"},
                                           UrlCase{"FastMainInTargets", "fast=true\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A URL target beside ICMP targets and an ICMP witness: the URL watched, the others refused
// with the reason and the remedy, at the start and at each reading of the settings.
TEST_F(NoIcmpProcess, MixedTargetsWatchOnlyTheUrls) {
    ProbePeer main({QStringLiteral("tcp"), QStringLiteral("accept")});
    ProbePeer http({QStringLiteral("http")});
    ASSERT_TRUE(main.start()) << main.error().toStdString();
    ASSERT_TRUE(http.start()) << http.error().toStdString();
    const QString mainUrl = QStringLiteral("tcp://127.0.0.1:%1").arg(main.port());
    const QString httpUrl = QStringLiteral("http://127.0.0.1:%1/").arg(http.port());
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[monitor]\ntargets=127.0.0.2, " + httpUrl.toUtf8() + "\nwitness=127.0.0.3\n");

    const auto p = start(mainUrl);
    ASSERT_TRUE(p->waitForOutput(" Link UP to " + httpUrl)) << p->Out.toStdString();
    EXPECT_EQ(p->Out.count(kRefusedEchoes), 1) << p->Out.toStdString();
    EXPECT_TRUE(p->Out.contains("ping_group_range")) << p->Out.toStdString();

    // Read again with another ICMP host: refused again, the URL's watch goes on as it was.
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[monitor]\ntargets=127.0.0.2, 127.0.0.4, " + httpUrl.toUtf8() + "\n");
    ::kill(static_cast<pid_t>(p->pid()), SIGHUP);
    ASSERT_TRUE(testfs::waitFor([&] { return p->Out.count(kRefusedEchoes) == 2; }, 60000))
        << p->Out.toStdString();
    http.stop();
    ASSERT_TRUE(p->waitForOutput(" Link DOWN to " + httpUrl)) << p->Out.toStdString();
    EXPECT_EQ(p->Out.count(" Link UP to " + httpUrl), 1) << p->Out.toStdString();
    // By now a watch of the ICMP hosts would have gone down as well: they have none.
    for (const char* host : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        EXPECT_FALSE(p->Out.contains(QLatin1String(host))) << host << p->Out.toStdString();

    ::kill(static_cast<pid_t>(p->pid()), SIGTERM);
    ASSERT_TRUE(p->finish());
    EXPECT_EQ(p->exitCode(), 0) << p->Err.toStdString();
}

// A main host that needs echoes ends the program as it always has: the reason on standard
// error before any file is opened.
TEST_F(NoIcmpProcess, AddressAsMainHostIsRefusedBeforeAnyFile) {
    testfs::write(dir.filePath("Netvigil.conf"), "[monitor]\ntargets=tcp://127.0.0.1:9\n");
    const auto p = start(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(p->finish());
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_TRUE(p->Err.startsWith("netvigild: Unable to get ping handle (ping socket: "))
        << p->Err.toStdString();
    EXPECT_TRUE(p->Out.isEmpty()) << p->Out.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("Netvigil.log")));
}

} // namespace
