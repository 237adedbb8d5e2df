// The status page and its JSON API over real HTTP on loopback, from a source of known figures.
#include "FixedStatusSource.h"
#include "metrics/MetricsServer.h"
#include "metrics/StatusPageHtml.h"
#include "platform/ChartStyle.h"
#include "platform/Clock.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Used as the watched host's name and as the name of a silence. It mixes an element, both kinds of
// quote, an ampersand and a newline, so one name exercises the escaping of markup, of attribute
// values and of control characters.
const QString kHostile = QStringLiteral("<script>alert(1)</script>\"'&x\n<img src=x onerror=y>");
// A whole hour, so the expected times can be worked out by eye: kNow - 90000 is 07:58:30, and kNow
// + 5400000 is 09:30:00.
const qint64 kNow = 1'800'000'000'000; // 2027-01-15 08:00:00 UTC

// What the cases compare of an HTTP answer. A length of -1 means that no Content-Length header
// came, which keeps it apart from a real length of 0.
struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray policy;
    QByteArray allow;
    qint64 length = -1;
};

// Sends one request and blocks until it is answered. The reply finishes only through Qt's event
// handling, so the wait has to let events run. A status such as 400 or 503 is an ordinary result
// here: its code and body are read like those of a 200.
Reply fetch(quint16 port, const QString& pathAndQuery, const QByteArray& verb = "GET") {
    QNetworkAccessManager nam;
    // The port is filled in before the path. A path may carry escapes such as %2B, and were it put
    // in first, the next arg() could take them for place markers and write the port there.
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
    // A custom "HEAD" would wait for a body: the client's own HEAD knows there is none.
    std::unique_ptr<QNetworkReply> r(verb == "HEAD" ? nam.head(req)
                                                    : nam.sendCustomRequest(req, verb));
    // An EXPECT, because gtest's ASSERT macros can't return from a function that has a result.
    // After a timeout the code goes on, and a reply without a status line then reads as status 0,
    // which fails the caller's own check.
    EXPECT_TRUE(testfs::waitFor([&] { return r->isFinished(); }));
    Reply out;
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = r->readAll();
    out.contentType = r->rawHeader("Content-Type");
    out.policy = r->rawHeader("Content-Security-Policy");
    out.allow = r->rawHeader("Allow");
    if (r->hasRawHeader("Content-Length"))
        out.length = r->rawHeader("Content-Length").toLongLong();
    return out;
}

// Each case gets its own server on its own port, a standing clock and a source whose figures it
// may change. A case edits the source, sends a request with fetch() and then looks at the answer
// or at what the server asked of the source.
class StatusPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the server is built and before the first request, so that no time is
        // taken from the real clock while the figures are laid out around kNow.
        Clock::setCurrent(&clock);
        clock.Now = QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC);
        // Every request rendered afresh: the cases change the figures between requests.
        HttpLimits limits;
        limits.StatusCacheMs = 0;
        limits.StatusWorkPerWindow = 1000;
        // The fixed metrics text lets a case tell that /metrics still gives exactly this
        // callback's result beside the status page.
        server = std::make_unique<MetricsServer>([] { return QByteArray("m 1\n"); }, limits);
        // The raw pointer is kept so that cases can change the figures, while the next line hands
        // ownership to the server. It must not be deleted here, nor used once the server is gone.
        source = makeFixedSource(kHostile, kNow);
        server->setStatusSource(std::unique_ptr<StatusSource>(source));
        ListenAddress any;
        any.Address = QHostAddress::LocalHost;
        // Port 0 has the system pick a free port, so test runs side by side don't collide. The
        // number is known only after listen() has succeeded, hence the order of the lines below.
        any.Port = 0;
        QString error;
        // A fatal failure in SetUp makes gtest skip the case's body, so no case sends requests to
        // port 0.
        ASSERT_TRUE(server->listen(any, &error)) << error.toStdString();
        port = server->port();
    }
    // Members are destroyed after TearDown, so the shared pointer is cleared while the clock it
    // points to still exists. Otherwise it would be left dangling for the next test in the
    // process.
    void TearDown() override { Clock::setCurrent(nullptr); }

    // Declared before the server and therefore destroyed after it.
    FixedClock clock;
    std::unique_ptr<MetricsServer> server;
    FixedStatusSource* source = nullptr;
    quint16 port = 0;
};

// Checks the full set of keys and not just the wanted ones, so a member added by accident fails as
// well as one left out. The second half repeats the request with the figures taken away.
TEST_F(StatusPageTest, StatusJsonHasExactlyTheDocumentedShape) {
    source->Report.Uplink = TargetStatus{
        QStringLiteral("192.0.2.1"), TargetStatus::State::Up, kNow - 5000, std::nullopt, {}};
    const Reply r = fetch(port, "/api/status");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/json");
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &parse);
    ASSERT_EQ(parse.error, QJsonParseError::NoError) << r.body.constData();
    const QJsonObject root = doc.object();
    // QJsonObject gives its keys sorted, so this list is alphabetical and says nothing of the
    // order in which they are sent.
    EXPECT_EQ(root.keys(), (QStringList{"targets", "uplink"}));
    const QJsonArray targets = root["targets"].toArray();
    ASSERT_EQ(targets.size(), 1);
    const QJsonObject t = targets[0].toObject();
    EXPECT_EQ(t.keys(), (QStringList{"availability_24h", "host", "last_reply", "loss_1h", "reason",
                                     "rtt_ms", "since", "state"}));
    // Whatever escapes the answer uses, a JSON parser must get the name back whole, newline
    // included.
    EXPECT_EQ(t["host"].toString(), kHostile);
    EXPECT_EQ(t["state"].toString(), "down");
    EXPECT_EQ(t["since"].toString(), "2027-01-15T07:58:30.000Z");
    EXPECT_DOUBLE_EQ(t["rtt_ms"].toDouble(), 1.234);
    EXPECT_DOUBLE_EQ(t["loss_1h"].toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(t["availability_24h"].toDouble(), 99.875);
    EXPECT_EQ(root["uplink"].toObject()["state"].toString(), "up");
    // The markup characters of a name never appear raw, not even in JSON.
    EXPECT_FALSE(r.body.contains('<')) << r.body.constData();
    // What /api/status asks for: the two windows, no chart, no events.
    ASSERT_FALSE(source->Asked.isEmpty());
    EXPECT_EQ(source->Asked.last().WindowsMs, (QVector<qint64>{3600000, 86400000}));
    EXPECT_EQ(source->Asked.last().ChartMs, 0);

    // Unknown figures and no session: nulls and an empty list, never made-up numbers.
    source->Report.Targets[0].Status = {
        QStringLiteral("10.0.0.1"), TargetStatus::State::Unknown, std::nullopt, std::nullopt, {}};
    // With no windows at all, both loss_1h and availability_24h have nothing to be read from and
    // must become null rather than 0 or 100.
    source->Report.Targets[0].Windows = {};
    source->Report.Uplink.reset();
    const QJsonObject unknown = QJsonDocument::fromJson(fetch(port, "/api/status").body).object();
    const QJsonObject u = unknown["targets"].toArray()[0].toObject();
    EXPECT_EQ(u["state"].toString(), "unknown");
    // The members stay present with a null value. A missing key would pass isNull() too, since
    // QJsonObject gives an undefined value that is not null only in type, so the key is printed to
    // tell the failures apart.
    for (const char* key : {"since", "rtt_ms", "last_reply", "loss_1h", "availability_24h"})
        EXPECT_TRUE(u[key].isNull()) << key;
    EXPECT_TRUE(unknown["uplink"].isNull());
    source->Report.Targets.clear();
    // Compared byte by byte: an empty list of targets, the order of the two members and the
    // closing newline are all part of the answer.
    EXPECT_EQ(fetch(port, "/api/status").body, "{\"targets\":[],\"uplink\":null}\n");
}

// A host that answers but is unusable: "degraded" in the JSON, amber DEGRADED on the page.
TEST_F(StatusPageTest, ADegradedTargetReadsDegradedInTheJsonAndAmberOnThePage) {
    // Only the state changes, so the other figures of the target still say what they said when it
    // was down. The word in the JSON, the label on the page and the colour rule behind its class
    // are checked separately.
    source->Report.Targets[0].Status.St = TargetStatus::State::Degraded;
    const QJsonArray targets =
        QJsonDocument::fromJson(fetch(port, "/api/status").body).object()["targets"].toArray();
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets[0].toObject()["state"].toString(), "degraded");
    const QByteArray page = fetch(port, "/").body;
    EXPECT_TRUE(page.contains("<span class=\"state degraded\">DEGRADED</span>"))
        << page.constData();
    EXPECT_TRUE(page.contains(".state.degraded{background:#e08a00}"));
}

// While windows or silences are set, each target says whether its alerts are held, until when
// and by what; unset, the answer keeps its shape (above).
TEST_F(StatusPageTest, ASilencedTargetSaysUntilWhenInTheJsonAndOnThePage) {
    TargetStatus& st = source->Report.Targets[0].Status;
    // This flag alone brings the "silenced" member into the answer. With it set and no hold
    // running, the value is null; without it the key is absent, as the exact key lists of the
    // other cases require.
    st.HoldsShown = true;
    QJsonObject t = QJsonDocument::fromJson(fetch(port, "/api/status").body)
                        .object()["targets"]
                        .toArray()[0]
                        .toObject();
    ASSERT_TRUE(t.contains("silenced"));
    EXPECT_TRUE(t["silenced"].isNull());
    EXPECT_FALSE(fetch(port, "/").body.contains("SILENCED"));

    // 5400000 ms is 90 minutes, so the hold ends at 09:30:00 on the standing clock.
    st.SilencedUntilMs = kNow + 5400'000;
    st.SilencedBy = kHostile;
    t = QJsonDocument::fromJson(fetch(port, "/api/status").body)
            .object()["targets"]
            .toArray()[0]
            .toObject();
    EXPECT_EQ(t["silenced"].toObject()["until"].toString(), "2027-01-15T09:30:00.000Z");
    EXPECT_EQ(t["silenced"].toObject()["by"].toString(), kHostile);
    const QByteArray page = fetch(port, "/").body;
    EXPECT_TRUE(page.contains("SILENCED until <time>2027-01-15 09:30:00 UTC</time>"))
        << page.constData();
    // The name of the silence is the hostile text too, so this covers a second path by which
    // outside text reaches the page.
    EXPECT_FALSE(page.contains("<script>"));
    // A hold without a name is reported as by "silence", so a reader of the JSON finds a word
    // there and not an empty string.
    st.SilencedBy.clear();
    t = QJsonDocument::fromJson(fetch(port, "/api/status").body)
            .object()["targets"]
            .toArray()[0]
            .toObject();
    EXPECT_EQ(t["silenced"].toObject()["by"].toString(), "silence");
}

// Runs the same two targets against four uplinks: none, down, up and unknown. The targets' part of
// the answers must not change with the uplink. For the uplink that is down, 65000 ms before kNow
// gives both 07:58:55 and the "1 min 5 s" of the page.
TEST_F(StatusPageTest, EveryTargetMainFirstAndTheUplinkInTheJsonAndOnThePage) {
    // A copy, so the chart and events carry over from the first target and just the status and
    // windows are replaced below.
    TargetReport second = source->Report.Targets[0];
    second.Status = {
        QStringLiteral("2001:db8::1"), TargetStatus::State::Up, kNow - 600000, 20.5, {}};
    // loss_1h must come from the first window's third figure, 0, and availability_24h from the
    // second window's fourth, 99. The neighbouring 100 and 1 differ from these, so reading the
    // wrong column or window shows up.
    second.Windows = {{3600000, 1800, 0.0, 100.0}, {86400000, 43200, 1.0, 99.0}};
    source->Report.Targets[0].Status.Host = QStringLiteral("10.0.0.1");
    source->Report.Targets.append(second);
    const struct {
        std::optional<TargetStatus> uplink;
        const char* json; // the "uplink" member
        const char* line; // the page's uplink line, or nullptr for none
    } cases[] = {
        {std::nullopt, "null", nullptr},
        {TargetStatus{QStringLiteral("1.1.1.1, 9.9.9.9"),
                      TargetStatus::State::Down,
                      kNow - 65000,
                      std::nullopt,
                      {}},
         "{\"state\":\"down\",\"since\":\"2027-01-15T07:58:55.000Z\"}",
         "<p class=\"uplink down\" id=\"uplink\" data-state=\"down\"><strong>Uplink DOWN (no "
         "witness answers)</strong> since <time>2027-01-15 07:58:55 UTC</time> (1 min 5 s)"},
        {TargetStatus{
             QStringLiteral("1.1.1.1"), TargetStatus::State::Up, kNow - 5000, std::nullopt, {}},
         "{\"state\":\"up\",\"since\":\"2027-01-15T07:59:55.000Z\"}",
         "<p class=\"uplink up\" id=\"uplink\" data-state=\"up\"><strong>Uplink UP</strong>"},
        {TargetStatus{QStringLiteral("1.1.1.1"),
                      TargetStatus::State::Unknown,
                      std::nullopt,
                      std::nullopt,
                      {}},
         "{\"state\":\"unknown\",\"since\":null}",
         "<p class=\"uplink unknown\" id=\"uplink\" data-state=\"unknown\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        source->Report.Uplink = c.uplink;
        const QByteArray json = fetch(port, "/api/status").body;
        // Matched on the raw bytes, because parsing would hide the order: the uplink comes last,
        // after the closed list of targets, and its own members keep the order given in the case.
        EXPECT_TRUE(json.endsWith(QByteArray("],\"uplink\":") + c.json + "}\n"))
            << json.constData();
        const QJsonArray targets = QJsonDocument::fromJson(json).object()["targets"].toArray();
        ASSERT_EQ(targets.size(), 2);
        EXPECT_EQ(targets[0].toObject()["host"].toString(), "10.0.0.1");
        EXPECT_EQ(targets[0].toObject()["state"].toString(), "down");
        const QJsonObject t = targets[1].toObject();
        EXPECT_EQ(t.keys(), (QStringList{"availability_24h", "host", "last_reply", "loss_1h",
                                         "reason", "rtt_ms", "since", "state"}));
        EXPECT_EQ(t["host"].toString(), "2001:db8::1");
        EXPECT_EQ(t["state"].toString(), "up");
        EXPECT_EQ(t["since"].toString(), "2027-01-15T07:50:00.000Z");
        EXPECT_DOUBLE_EQ(t["rtt_ms"].toDouble(), 20.5);
        EXPECT_DOUBLE_EQ(t["loss_1h"].toDouble(), 0);
        EXPECT_DOUBLE_EQ(t["availability_24h"].toDouble(), 99);

        const QByteArray page = fetch(port, "/").body;
        const qsizetype first = page.indexOf("data-host=\"10.0.0.1\" data-state=\"down\"");
        const qsizetype second = page.indexOf("data-host=\"2001:db8::1\" data-state=\"up\"");
        EXPECT_GE(first, 0);
        // Also fails when the second section is missing, since indexOf() then gives -1. The order
        // on the page is that of the source's list, with the main target first.
        EXPECT_GT(second, first);
        // With more than one target, a row each above their sections, linking to them.
        const qsizetype row = page.indexOf("<a href=\"#target-1\">2001:db8::1</a>");
        // The section ids count from 0, so the second target is target-1. The link has to come
        // before the first section, which tells the table's row from any text inside the sections.
        EXPECT_GT(row, 0);
        EXPECT_LT(row, first);
        EXPECT_TRUE(page.contains("id=\"target-1\""));
        if (c.line) {
            const qsizetype line = page.indexOf(c.line);
            EXPECT_GE(line, 0) << page.left(3000).constData();
            EXPECT_LT(line, first); // above the targets
        } else {
            // Without an uplink the page leaves the element out altogether, whereas the JSON keeps
            // the member as null.
            EXPECT_FALSE(page.contains("id=\"uplink\""));
        }
    }
}

TEST_F(StatusPageTest, ThePageEscapesEveryTextAndAllowsOnlyItsOwnStyle) {
    const Reply r = fetch(port, "/");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    EXPECT_FALSE(r.body.contains("<script")) << "a host name added markup";
    EXPECT_FALSE(r.body.contains("<img"));
    // The newline comes out as the visible text \x0A, so a name can't break the line it stands in,
    // and both kinds of quote become entities, which also holds inside an attribute.
    EXPECT_TRUE(r.body.contains("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;x\\x0A"))
        << r.body.left(4000).constData();
    // The policy: nothing by default, no script at all, the one style sheet by its hash.
    EXPECT_TRUE(r.policy.startsWith("default-src 'none';")) << r.policy.constData();
    // Without a script-src of its own, scripts fall under default-src, which is 'none'. Adding
    // one, even a narrow one, would loosen the policy.
    EXPECT_FALSE(r.policy.contains("script-src"));
    EXPECT_FALSE(r.policy.contains("unsafe"));
    // The dot doesn't match a newline here, so the style sheet has to stand on one line for this
    // test to find it. The short match stops at the first closing tag.
    const QRegularExpression style(QStringLiteral("<style>(.*?)</style>"));
    const QRegularExpressionMatch m = style.match(QString::fromUtf8(r.body));
    ASSERT_TRUE(m.hasMatch());
    // A browser hashes the exact text between the style tags, spaces included. Any change to the
    // sheet after its hash was taken would make the browser drop it and show the page unstyled.
    const QByteArray hash =
        QCryptographicHash::hash(m.captured(1).toUtf8(), QCryptographicHash::Sha256).toBase64();
    EXPECT_TRUE(r.policy.contains("style-src 'sha256-" + hash + "'")) << r.policy.constData();
    // The hash admits the style element's text but no style attributes, so looks have to come from
    // classes. The leading space keeps other text that ends in "style=" from matching.
    EXPECT_FALSE(r.body.contains(" style=")) << "an inline style attribute the policy blocks";
    // Figures, events and the chart are there; the page opens on the range holding the data.
    for (const char* text :
         {"2.5 %", "99.875 %", "1.234 ms", "Link DOWN", "Monitoring started",
          "since <time>2027-01-15 07:58:30 UTC</time> (1 min 30 s)", "<svg", "class=\"median l0\"",
          "class=\"median l4\"", "class=\"down\"", "<strong>1 h</strong>", ">UTC</text>"})
        EXPECT_TRUE(r.body.contains(text)) << text;

    // Every other answer carries a policy too.
    for (const char* path : {"/api/status", "/api/history", "/api/history?x=1", "/?range=2y"})
        EXPECT_TRUE(fetch(port, path).policy.startsWith("default-src 'none'")) << path;
}

// Reads the drawn paths back out of the SVG. The source's chart has a run of columns without data,
// and a line drawn across it would claim replies that never came.
TEST_F(StatusPageTest, TheChartLeavesGapsEmptyAndColoursTheMedianByLoss) {
    const QString page = QString::fromUtf8(fetch(port, "/").body);
    // Every line of the median joins neighbouring columns only: none crosses the 30-column gap.
    const QRegularExpression median(QStringLiteral("class=\"median (l[0-4])\" d=\"([^\"]*)\""));
    // Matches a line drawn as its own move and draw pair, and captures the x of both ends. It
    // depends on the spacing of the path text: a changed format makes the count below fail rather
    // than pass unseen.
    const QRegularExpression joint(QStringLiteral("M([0-9.]+) [0-9.]+L([0-9.]+) "));
    QStringList classes;
    int joints = 0;
    for (const QRegularExpressionMatch& m : median.globalMatch(page)) {
        classes.append(m.captured(1));
        for (const QRegularExpressionMatch& j : joint.globalMatch(m.captured(2))) {
            ++joints;
            // Neighbouring columns lie about one unit apart, so 1.5 leaves room for rounding,
            // while a line over the gap would be some 30 units wide.
            EXPECT_LT(j.captured(2).toDouble() - j.captured(1).toDouble(), 1.5)
                << j.captured(0).toStdString();
        }
    }
    // 630 replied columns, each joined to the one before except the first and the one after
    // the gap; 1 of 3 lost is red, none lost green.
    EXPECT_EQ(joints, 628);
    // One path per loss class, lowest class first, and no empty path for the three classes that
    // don't occur.
    EXPECT_EQ(classes, (QStringList{"l0", "l4"}));
    // Loss as bars on its own axis, the outage as a band, the spread as smoke.
    for (const char* part : {"class=\"loss\"", "class=\"down\"", "class=\"smoke\"",
                             "class=\"range\"", ">100%<", ">round trip, ms<"})
        EXPECT_TRUE(page.contains(QLatin1String(part))) << part;
}

// The window's scale and words: each loss class coloured as the window colours it, named in the
// legend under the chart; a short outage still two pixels wide; degraded time apart from down.
TEST_F(StatusPageTest, TheLegendAndBandsFollowTheSharedScale) {
    TargetReport& t = source->Report.Targets[0];
    const qint64 from = t.Chart.FromMs;
    // An outage of a single millisecond, added after the one the source already has. Drawn to
    // scale it would be far too thin to see.
    t.Chart.Downs.append({from + 1000000, from + 1000001});
    // Lasts 400 seconds and starts after the short outage, so the order in which the bands are
    // drawn can't come from their times.
    t.Chart.Degradeds = {{from + 2000000, from + 2400000}};
    // Set on the 24-hour window alone. The 1-hour window has no such figure, and its cell in the
    // table must then show a dash rather than 0 %.
    t.Windows[1].DegradedPercent = 0.25;
    const QString page = QString::fromUtf8(fetch(port, "/").body);

    for (int k = 0; k < ChartStyle::kLossClasses; ++k) {
        // Padded with zeros to six hex digits, since a colour without red would otherwise lose its
        // leading digits: 0x00cc00 would come out as #cc00, a different colour in CSS.
        const QString colour =
            QStringLiteral("#%1").arg(ChartStyle::kLossColours[k], 6, 16, QLatin1Char('0'));
        EXPECT_TRUE(page.contains(QStringLiteral(".chart .l%1{stroke:%2}").arg(k).arg(colour)))
            << k;
        // The name is escaped the same way before comparing, because the page escapes its text.
        // The class on the legend's mark ties it to the colour rule checked just above.
        EXPECT_TRUE(page.contains(
            QStringLiteral("<i class=\"l%1\"></i>%2")
                .arg(k)
                .arg(QString::fromUtf8(ChartStyle::kLossClassNames[k]).toHtmlEscaped())))
            << k;
    }
    EXPECT_TRUE(page.contains(QStringLiteral("<i class=\"down\"></i>down")));
    EXPECT_TRUE(page.contains(QStringLiteral("<i class=\"degraded\"></i>degraded")));

    // Only plain decimal numbers match. A negative width, or one in exponent form, would leave its
    // band out of the list and so fail the comparison of kinds.
    const QRegularExpression band(
        QStringLiteral("<rect class=\"(down|degraded)\" x=\"[0-9.]+\" y=\"[0-9.]+\" "
                       "width=\"([0-9.]+)\""));
    QStringList kinds;
    for (const QRegularExpressionMatch& m : band.globalMatch(page)) {
        kinds.append(m.captured(1));
        EXPECT_GE(m.captured(2).toDouble(), ChartStyle::kMinBandPixels)
            << m.captured(0).toStdString();
    }
    // Degraded first, the outages over it.
    EXPECT_EQ(kinds, (QStringList{"degraded", "down", "down"}));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr><th>Degraded</th><td>-</td><td>0.25 %</td>")))
        << page.toStdString();
}

// A DOWN host's round trip is its last reply's, said with when it came; /api/status gives that
// time beside the round trip whatever the state.
TEST_F(StatusPageTest, ADownHostsRoundTripIsItsLastReplyWithItsTime) {
    TargetStatus& st = source->Report.Targets[0].Status;
    const struct {
        TargetStatus::State state;
        std::optional<qint64> lastReplyMs;
        const char* expected;
        const char* json; // "last_reply", or nullptr for null
    } cases[] = {
        {TargetStatus::State::Down, kNow - 100000,
         "; last reply <time>07:58:20 UTC</time>, 1.234 ms", "2027-01-15T07:58:20.000Z"},
        {TargetStatus::State::Down, kNow - 9 * 3600000LL,
         "; last reply <time>2027-01-14 23:00:00 UTC</time>, 1.234 ms", "2027-01-14T23:00:00.000Z"},
        {TargetStatus::State::Down, std::nullopt, "; last round trip: 1.234 ms", nullptr},
        {TargetStatus::State::Up, kNow - 1000, "; last round trip: 1.234 ms",
         "2027-01-15T07:59:59.000Z"},
    };
    // The first two cases differ in the day: 07:58:20 is today by the standing clock and shows the
    // time alone, while nine hours back is 23:00 the day before and needs its date. A host that is
    // down without a known reply time falls back to the wording used for one that is up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        st.St = c.state;
        st.LastReplyMs = c.lastReplyMs;
        const QByteArray page = fetch(port, "/").body;
        EXPECT_TRUE(page.contains(c.expected)) << page.left(3000).constData();
        const QJsonObject t = QJsonDocument::fromJson(fetch(port, "/api/status").body)
                                  .object()["targets"]
                                  .toArray()[0]
                                  .toObject();
        if (c.json)
            EXPECT_EQ(t["last_reply"].toString(), c.json);
        else
            EXPECT_TRUE(t["last_reply"].isNull());
        // The round trip is the same number in every case; the state and the reply's time change
        // only how the page words it.
        EXPECT_DOUBLE_EQ(t["rtt_ms"].toDouble(), 1.234);
    }
}

// Compares the range the server asked of the source, exact to the millisecond since the clock
// stands still. With no range given, data from two days back gets 7 days, data from 90 days back
// is cut at 30, and no data gives one hour. A named range is used as it is, however little data
// there is.
TEST_F(StatusPageTest, TheChartRangeIsChosenOrTheSmallestThatHoldsTheData) {
    struct Case {
        QString query;
        std::optional<qint64> start;
        qint64 chartMs;
    } cases[] = {
        {"/", kNow - 5 * 60000 - 10, 5 * 60000 + 10}, // the session
        {"/?range=session", kNow - 20, 30000},        // at least half a minute
        {"/?range=session", std::nullopt, 3600000},
        {"/?range=1h", kNow - 5 * 60000, 3600000},
        {"/", kNow - 2 * 86400000LL, 7 * 86400000LL},
        {"/", kNow - 90 * 86400000LL, 30 * 86400000LL},
        {"/", std::nullopt, 3600000},
        {"/?range=24h", kNow - 60000, 86400000},
        {"/?range=30d", std::nullopt, 30 * 86400000LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        source->Start = c.start;
        ASSERT_EQ(fetch(port, c.query).status, 200);
        EXPECT_EQ(source->Asked.last().ChartMs, c.chartMs);
        // The number of columns doesn't follow the range, so a longer range means more time per
        // column and not a larger chart.
        EXPECT_EQ(source->Asked.last().ChartColumns, 660);
    }
}

TEST_F(StatusPageTest, HistoryGivesTheEchoesAsJsonOrCsv) {
    source->Report.Targets[0].Status.Host = QStringLiteral("10.0.0.1");
    // The lost echo carries zeros for its round trip and TTL. They are fillers, and the answers
    // must not pass them off as measurements.
    source->Rows = {{kNow - 4000, true, 1.5, 64}, {kNow - 2000, false, 0, 0}};
    const Reply json =
        fetch(port, "/api/history?target=10.0.0.1&from=" + QString::number((kNow - 10000) / 1000));
    ASSERT_EQ(json.status, 200) << json.body.constData();
    const QJsonObject doc = QJsonDocument::fromJson(json.body).object();
    EXPECT_EQ(doc["target"].toString(), "10.0.0.1");
    // No "to" was given, so the range ends at the current time of the clock.
    EXPECT_EQ(doc["to"].toString(), "2027-01-15T08:00:00.000Z");
    const QJsonArray echoes = doc["echoes"].toArray();
    ASSERT_EQ(echoes.size(), 2);
    EXPECT_EQ(echoes[0].toObject()["status"].toString(), "OK");
    EXPECT_DOUBLE_EQ(echoes[0].toObject()["rtt_ms"].toDouble(), 1.5);
    EXPECT_EQ(echoes[0].toObject()["ttl"].toInt(), 64);
    EXPECT_EQ(echoes[1].toObject()["status"].toString(), "LOST");
    EXPECT_TRUE(echoes[1].toObject()["rtt_ms"].isNull());

    // The only target is the default; ISO times with or without a zone (UTC).
    const Reply csv = fetch(port, "/api/history?format=csv&from=2027-01-15T07:59:00&to="
                                  "2027-01-15T09:00:00%2B01:00");
    // %2B is an escaped plus, which a query might otherwise read as a space. 09:00 at +01:00 is
    // 08:00 UTC, while the start without a zone is read as 07:59 UTC and not in the machine's
    // local time. Both rows lie between the two.
    ASSERT_EQ(csv.status, 200) << csv.body.constData();
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    // The CSV has no TTL column, writes the round trip with three decimals and leaves the field of
    // a lost echo empty, with its comma kept so that each row has the same number of fields.
    EXPECT_EQ(csv.body, "time,status,round_trip_ms\n2027-01-15T07:59:56.000Z,OK,1.500\n"
                        "2027-01-15T07:59:58.000Z,LOST,\n");
}

// More echoes than one answer holds: the range comes from the summaries, per minute while its
// minutes fit in one answer, else per hour, and the answer says which.
TEST_F(StatusPageTest, LongRangesComeFromTheSummariesAndSayTheirResolution) {
    source->Report.Targets[0].Status.Host = QStringLiteral("10.0.0.1");
    // The rows are 9 ms apart, so the last lies at kNow - 100000 + 90000, still 10 seconds in the
    // past. All of them thus fall inside the default range and count towards the limit.
    for (int i = 0; i < 10001; ++i)
        source->Rows.append({kNow - 100000 + i * 9, true, 1, 64});
    // The second minute had no reply, so its three times are unset. They must come out as null in
    // the JSON and as empty fields in the CSV.
    source->Summaries = {{kNow - 120000, 30, 29, 1.25, 2.5, 10}, {kNow - 60000, 30, 0, {}, {}, {}}};
    const Reply minutes = fetch(port, "/api/history");
    ASSERT_EQ(minutes.status, 200) << minutes.body.constData();
    // One request for summaries with a span of one minute. The default range, one hour back from
    // now, holds at most 60 or so of these, which fits easily.
    EXPECT_EQ(source->SpansAsked, QVector<int>{1});
    EXPECT_EQ(minutes.body,
              "{\"target\":\"10.0.0.1\",\"from\":\"2027-01-15T07:00:00.000Z\",\"to\":"
              "\"2027-01-15T08:00:00.000Z\",\"resolution\":\"minute\",\"rows\":[\n"
              "{\"time\":\"2027-01-15T07:58:00.000Z\",\"sent\":30,\"received\":29,\"min_ms\":1.25,"
              "\"avg_ms\":2.5,\"max_ms\":10},\n"
              "{\"time\":\"2027-01-15T07:59:00.000Z\",\"sent\":30,\"received\":0,\"min_ms\":null,"
              "\"avg_ms\":null,\"max_ms\":null}]}\n");
    const Reply csv = fetch(port, "/api/history?format=csv");
    EXPECT_EQ(csv.body, "minute,sent,received,min_ms,avg_ms,max_ms\n"
                        "2027-01-15T07:58:00.000Z,30,29,1.250,2.500,10.000\n"
                        "2027-01-15T07:59:00.000Z,30,0,,,\n");

    // Ten days hold more minutes than an answer: hours.
    const Reply hours = fetch(port, "/api/history?from=" + QString::number(kNow / 1000 - 864000));
    ASSERT_EQ(hours.status, 200) << hours.body.constData();
    // 864000 seconds are ten days: 14400 minutes, but just 240 hours. The last entry is read
    // because the CSV request before has added one of its own.
    EXPECT_EQ(source->SpansAsked.last(), 60);
    EXPECT_EQ(QJsonDocument::fromJson(hours.body).object()["resolution"].toString(), "hour");
}

TEST_F(StatusPageTest, BadParametersGetA400ThatSaysWhy) {
    source->Report.Targets[0].Status.Host = QStringLiteral("10.0.0.1");
    struct Case {
        QString query;
        QByteArray reason;
    } cases[] = {
        {"/api/history?tagret=10.0.0.1", "unknown parameter 'tagret'\n"},
        {"/api/history?from=1&from=2", "parameter 'from' given more than once\n"},
        {"/api/history?from=yesterday",
         "'yesterday' is not a time: give seconds since 1970 or ISO 8601 (2026-01-31T12:00:00Z)\n"},
        {"/api/history?from=1800000000&to=1800000000", "'from' must be before 'to'\n"},
        {"/api/history?from=1700000000", "the range may span at most 31 days\n"},
        {"/api/history?format=xml", "format must be json or csv\n"},
        {"/api/history?target=%3Cb%3E%0A",
         "'<b>\\x0A' is not a watched target (watched: 10.0.0.1)\n"},
        {"/?range=2y", "range must be one of session, 1h, 24h, 7d, 30d\n"},
        {"/?" + QString(200, 'a') + "=1", "unknown parameter '" + QByteArray(64, 'a') + "...'\n"},
    };
    // The whole text is compared, as it has to tell a user what to change. The cases include an
    // empty range, where both ends are equal, one of over 1100 days up to now, and a name of 200
    // letters that is cut to 64 and three dots.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const Reply r = fetch(port, c.query);
        EXPECT_EQ(r.status, 400);
        // The type matters because the reason quotes the input: in the case of the unknown target
        // <b> is sent back as it came, and only as plain text is it not markup. The newline after
        // it is still written as \x0A.
        EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
        EXPECT_EQ(r.body, c.reason);
    }

    // Several targets: one must be named.
    source->Report.Targets.append(source->Report.Targets[0]);
    source->Report.Targets[1].Status.Host = QStringLiteral("10.0.0.2");
    EXPECT_EQ(fetch(port, "/api/history").body,
              "name a target with target= (watched: 10.0.0.1, 10.0.0.2)\n");

    // No history: 503 with the reason.
    source->Error = QStringLiteral("disk I/O error");
    // The target is named because there are two by now. Without it the request would end at the
    // question of which target is meant and never reach the failing history.
    const Reply off = fetch(port, "/api/history?target=10.0.0.2");
    EXPECT_EQ(off.status, 503);
    EXPECT_EQ(off.body, "the history is not available: disk I/O error\n");
}

TEST_F(StatusPageTest, ReadOnlyHeadGivesTheHeadersAlone) {
    for (const char* path : {"/", "/api/status", "/api/history"}) {
        SCOPED_TRACE(path);
        const Reply get = fetch(port, path);
        const Reply head = fetch(port, path, "HEAD");
        EXPECT_EQ(head.status, 200);
        EXPECT_TRUE(head.body.isEmpty());
        EXPECT_EQ(head.contentType, get.contentType);
        // HEAD must announce the length GET would have. The two can be compared because the clock
        // stands still and the figures don't change between them, so both renderings are equally
        // long.
        EXPECT_EQ(head.length, get.body.size());
        for (const char* verb : {"POST", "PUT", "DELETE", "PATCH"}) {
            const Reply refused = fetch(port, path, verb);
            EXPECT_EQ(refused.status, 405) << verb;
            // HTTP requires a 405 to say which methods are allowed, and HEAD has to be listed
            // beside GET.
            EXPECT_EQ(refused.allow, "GET, HEAD");
        }
    }
    // /metrics stays as it was.
    EXPECT_EQ(fetch(port, "/metrics").body, "m 1\n");
    EXPECT_EQ(fetch(port, "/metrics", "POST").status, 405);
    // A path the server doesn't know is refused and does not fall back to the status page.
    EXPECT_EQ(fetch(port, "/other").status, 404);
}

} // namespace

namespace {

// A traced target: its last good path beside the one at the outage, in the JSON and on the
// page, a quiet hop told from the hop where the path stops.
TEST_F(StatusPageTest, ATracedTargetShowsItsLastGoodPathBesideTheOneAtTheOutage) {
    PathStatus good;
    good.TakenMs = kNow - 600000;
    good.Reached = true;
    // The middle hop has neither an address nor a time and is marked quiet: the trace got past it
    // to hop 3, so its silence doesn't mean that the path ends there.
    good.Hops = {{QStringLiteral("10.1.0.1"), 0.4, false},
                 {QString(), std::nullopt, true},
                 {QStringLiteral("10.0.0.9"), 1.5, false}};
    PathStatus outage;
    outage.TakenMs = kNow - 30000;
    // Reached is left at its default, which the JSON check below expects to be false. The path
    // stops after one answering hop.
    outage.Hops = {{QStringLiteral("10.1.0.1"), 0.5, false}};
    source->Report.Targets[0].Status.LastGoodPath = good;
    source->Report.Targets[0].Status.OutagePath = outage;

    const QJsonObject t = QJsonDocument::fromJson(fetch(port, "/api/status").body)
                              .object()["targets"]
                              .toArray()[0]
                              .toObject();
    const QJsonObject path = t["path"].toObject();
    // Both paths are present here. A target with neither has no "path" member at all, as the exact
    // key lists of the earlier cases show.
    EXPECT_EQ(path.keys(), (QStringList{"at_outage", "last_good"}));
    const QJsonObject last = path["last_good"].toObject();
    EXPECT_EQ(last.keys(), (QStringList{"hops", "reached", "taken"}));
    EXPECT_TRUE(last["reached"].toBool());
    const QJsonArray hops = last["hops"].toArray();
    ASSERT_EQ(hops.size(), 3);
    EXPECT_EQ(hops[1].toObject().keys(), (QStringList{"address", "hop", "quiet", "rtt_ms"}));
    EXPECT_TRUE(hops[1].toObject()["address"].isNull());
    EXPECT_TRUE(hops[1].toObject()["quiet"].toBool());
    // Hops are numbered from 1 by their place in the list, so the third entry is hop 3 even though
    // the one before it has no address.
    EXPECT_EQ(hops[2].toObject()["hop"].toInt(), 3);
    EXPECT_FALSE(path["at_outage"].toObject()["reached"].toBool());
    EXPECT_EQ(path["at_outage"].toObject()["hops"].toArray().size(), 1);

    const QByteArray page = fetch(port, "/").body;
    ASSERT_TRUE(page.contains("<table class=\"path\">")) << page.constData();
    // Row 2 sets the paths side by side: on the good path the hop is merely quiet, while on the
    // outage path nothing answered after hop 1, which reads as silent. One shared word would hide
    // where the path broke off.
    EXPECT_TRUE(page.contains("<tr><td>2</td><td class=\"text muted\">quiet</td>"
                              "<td class=\"text\">silent</td></tr>"))
        << page.constData();
    EXPECT_TRUE(page.contains("<td class=\"text\">10.0.0.9 <span class=\"muted\">"))
        << page.constData();
}

} // namespace
