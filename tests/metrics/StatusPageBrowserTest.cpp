// The status page in a real browser (headless Chromium): a hostile host name stays text, and
// the page is whole without script.
#include "FixedStatusSource.h"
#include "fixtures/HeadlessChromium.h"
#include "fixtures/NetnsTopology.h"
#include "metrics/MetricsServer.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

TEST(StatusPageBrowser, AHostileHostNameStaysTextInTheBrowser) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    // The browser's own traffic stays inside namespaces of the test's own.
    ASSERT_TRUE(nvtest::enterPrivateNamespaces(&error)) << error.toStdString();
    ASSERT_FALSE(nvtest::HeadlessChromium::program().isEmpty()) << "chromium is not installed";

    const QString hostile = QStringLiteral("<img src=x onerror=\"document.title='owned'\">"
                                           "<script>document.title='owned'</script>");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    MetricsServer server([] { return QByteArray(); });
    server.setStatusSource(std::unique_ptr<StatusSource>(makeFixedSource(hostile, now)));
    ListenAddress any;
    any.Address = QHostAddress::LocalHost;
    any.Port = 0;
    ASSERT_TRUE(server.listen(any, &error)) << error.toStdString();
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());

    // The browser runs as its own process while this one serves it.
    nvtest::HeadlessChromium chromium;
    const QByteArray dom = chromium.dumpDom(url, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(dom.contains("<title>Netvigil status</title>")) << dom.left(2000).constData();
    EXPECT_FALSE(dom.contains("owned'</script>") && dom.contains("<script>document"));
    EXPECT_FALSE(dom.contains("<img")) << "the host name became an element";
    EXPECT_TRUE(dom.contains("&lt;img src=x onerror=\"document.title='owned'\"&gt;") ||
                dom.contains("&lt;img src=x onerror=&quot;document.title='owned'&quot;&gt;"))
        << dom.left(3000).constData();
    EXPECT_TRUE(dom.contains("data-state=\"down\""));
    EXPECT_TRUE(dom.contains("<svg"));
}

} // namespace
