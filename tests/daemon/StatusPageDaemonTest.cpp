// netvigild's status page in a real browser (headless Chromium), before and after a real cut
// of the watched link in network namespaces of the test's own.
#include "DaemonNetns.h"

#include "fixtures/HeadlessChromium.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::freePort;
using nvtest::get;

namespace {

class DaemonStatusPage : public DaemonInNetns {};

QJsonObject firstTarget(quint16 port) {
    const QJsonObject doc =
        QJsonDocument::fromJson(
            get(QUrl(QStringLiteral("http://127.0.0.1:%1/api/status").arg(port))))
            .object();
    return doc["targets"].toArray().at(0).toObject();
}

TEST_F(DaemonStatusPage, TheBrowserShowsTheTargetUpThenDownAfterACut) {
    ASSERT_FALSE(nvtest::HeadlessChromium::program().isEmpty()) << "chromium is not installed";
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    DaemonProcess daemon(
        {"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port), target});
    ASSERT_TRUE(daemon.waitForOutput(" Link UP to " + target)) << daemon.Err.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return !firstTarget(port)["rtt_ms"].isNull(); }));

    // Screenshots are kept in the build tree for a person to look at.
    const QString shots = QStringLiteral(NV_BINARY_DIR "/test-artifacts");
    QDir().mkpath(shots);
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    const QByteArray section = "data-host=\"" + target.toUtf8() + "\" data-state=\"";
    nvtest::HeadlessChromium chromium;
    QString error;

    QByteArray dom = chromium.dumpDom(url, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(dom.contains(section + "up\"")) << dom.left(3000).constData();
    EXPECT_TRUE(dom.contains("<svg"));
    EXPECT_TRUE(chromium.screenshot(url, shots + "/status-page-up.png", &error))
        << error.toStdString();
    QJsonObject t = firstTarget(port);
    EXPECT_EQ(t["host"].toString(), target);
    EXPECT_EQ(t["state"].toString(), "up");
    EXPECT_TRUE(t["since"].isString());
    EXPECT_EQ(t["loss_1h"].toDouble(-1), 0.0);

    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(daemon.waitForOutput(" Link DOWN to " + target)) << daemon.Out.toStdString();
    dom = chromium.dumpDom(url, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(dom.contains(section + "down\"")) << dom.left(3000).constData();
    EXPECT_TRUE(dom.contains("Link DOWN"));
    EXPECT_TRUE(chromium.screenshot(url, shots + "/status-page-down.png", &error))
        << error.toStdString();
    t = firstTarget(port);
    EXPECT_EQ(t["state"].toString(), "down");
    EXPECT_GT(t["loss_1h"].toDouble(), 0.0);

    ::kill(static_cast<pid_t>(daemon.pid()), SIGTERM);
    ASSERT_TRUE(daemon.finish());
    EXPECT_EQ(daemon.exitCode(), 0) << daemon.Err.toStdString();
}

} // namespace
