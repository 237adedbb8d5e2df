// The status page in a real browser (headless Chromium): a hostile host name stays text, the
// page is whole without script, and it fits a phone's screen with text still legible.
#include "FixedStatusSource.h"
#include "fixtures/ChromiumDevTools.h"
#include "fixtures/HeadlessChromium.h"
#include "fixtures/NetnsTopology.h"
#include "metrics/MetricsServer.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// The widest the document runs (past the viewport means a sideways scroll of the whole page)
// and every rendered text smaller than 11 CSS pixels, an SVG's by its drawn scale.
constexpr char kMeasure[] = R"js((() => {
  const small = [];
  for (const e of document.querySelectorAll('body *')) {
    const text = [...e.childNodes].some(n => n.nodeType === 3 && n.textContent.trim());
    const box = e.getBoundingClientRect();
    if (!text || box.width === 0 || box.height === 0)
      continue;
    let px = parseFloat(getComputedStyle(e).fontSize);
    if (e instanceof SVGElement && e.getScreenCTM())
      px *= e.getScreenCTM().a;
    if (px < 11)
      small.push(e.tagName + ' ' + px.toFixed(1) + 'px: ' + e.textContent.trim().slice(0, 30));
  }
  return {scrollWidth: document.documentElement.scrollWidth, small};
})())js";

TEST(StatusPageBrowser, ThePageFitsAPhoneAndADesktopWithLegibleText) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    ASSERT_TRUE(nvtest::enterPrivateNamespaces(&error)) << error.toStdString();
    ASSERT_FALSE(nvtest::HeadlessChromium::program().isEmpty()) << "chromium is not installed";

    // Many targets (the overview table), one with a long name without a break, the uplink
    // down, a degraded row: the page at its widest.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    FixedStatusSource* source = makeFixedSource(QStringLiteral("10.0.0.1"), now);
    TargetReport second = source->Report.Targets[0];
    second.Status.Host = QStringLiteral("https://status-probe.far-away-site.example.net/health");
    second.Status.St = TargetStatus::State::Degraded;
    second.Windows[1].DegradedPercent = 12.5;
    TargetReport third = source->Report.Targets[0];
    third.Status.Host = QStringLiteral("2001:db8:1234:5678:9abc:def0:1234:5678");
    third.Status.St = TargetStatus::State::Up;
    source->Report.Targets[0].Status.LastReplyMs = now - 100000;
    source->Report.Targets += {second, third};
    source->Report.Uplink = TargetStatus{QStringLiteral("192.0.2.1, 198.51.100.1"),
                                         TargetStatus::State::Down,
                                         now - 65000,
                                         std::nullopt,
                                         {}};
    MetricsServer server([] { return QByteArray(); });
    server.setStatusSource(std::unique_ptr<StatusSource>(source));
    ListenAddress any;
    any.Address = QHostAddress::LocalHost;
    any.Port = 0;
    ASSERT_TRUE(server.listen(any, &error)) << error.toStdString();
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());

    nvtest::ChromiumDevTools browser;
    ASSERT_TRUE(browser.start(&error)) << error.toStdString();
    const struct {
        int width;
        bool mobile;
    } screens[] = {{390, true}, {1280, false}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.width);
        ASSERT_TRUE(browser.setViewport(screen.width, 844, screen.mobile, &error))
            << error.toStdString();
        ASSERT_TRUE(browser.open(url, &error)) << error.toStdString();
        const QJsonObject seen = browser.evaluate(QString::fromLatin1(kMeasure), &error).toObject();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(seen.contains(QStringLiteral("scrollWidth")));
        EXPECT_LE(seen[QStringLiteral("scrollWidth")].toInt(), screen.width);
        EXPECT_TRUE(seen[QStringLiteral("small")].toArray().isEmpty())
            << QJsonDocument(seen).toJson().constData();
        // The page is the one served: every target's section is there.
        EXPECT_EQ(browser
                      .evaluate(QStringLiteral("document.querySelectorAll('section.target')"
                                               ".length"),
                                &error)
                      .toInt(),
                  3);
    }
}

} // namespace
