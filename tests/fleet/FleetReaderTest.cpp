// The reader against real peers on loopback: one site that answers beside every kind of
// hostile one. Each hostile site is only "not answered", with its reason; the page stays
// bounded and the good site fresh; no site gets more than one read at a time.
#include "fleet/FleetReader.h"
#include "fixtures/ScriptPeer.h"
#include "fixtures/TestCertificates.h"
#include "platform/CertificateReason.h"
#include "support/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

struct Peer {
    QString Mode;
    std::unique_ptr<ScriptPeer> Script;
    int Opened = 0;
    int Answered = 0;
};

quint16 closedPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QJsonObject siteNamed(const QJsonObject& fleet, const QString& name) {
    for (const QJsonValue& v : fleet["sites"].toArray())
        if (v.toObject()["name"].toString() == name)
            return v.toObject();
    return {};
}

TEST(FleetReader, HostileSitesAreOnlyNotAnsweredAndTheRestStaysFresh) {
    // Each hostile site and the reason the page gives for it.
    const std::map<QString, QString> hostile = {
        {"slow", "no answer within 1 s"},           {"drip", "the answer took over 2 s"},
        {"endless", "the answer is over 1024 KiB"}, {"huge", "the answer is over 1024 KiB"},
        {"deep", "JSON nested deeper than 16"},     {"garbage", "not an HTTP answer"},
    };
    std::map<QString, Peer> peers;
    FleetSettings settings;
    settings.RefreshSeconds = 1;
    QStringList modes = {"good", "chunked", "many", "markup"};
    for (const auto& [mode, why] : hostile)
        modes.append(mode);
    for (const QString& mode : modes) {
        Peer& p = peers[mode];
        p.Mode = mode;
        p.Script = std::make_unique<ScriptPeer>(QStringLiteral("fleet_sites.py"), QStringList{mode},
                                                [&p](const QByteArray& line) {
                                                    p.Opened += line.startsWith("OPEN ") ? 1 : 0;
                                                    p.Answered += line.startsWith("GET ") ? 1 : 0;
                                                });
        ASSERT_TRUE(p.Script->start()) << p.Script->error().toStdString();
        settings.Sites.append(
            *FleetSettings::parseSite(QStringLiteral("http://127.0.0.1:%1").arg(p.Script->port())));
    }
    const quint16 refused = closedPort();
    ASSERT_NE(refused, 0);
    settings.Sites.append(
        *FleetSettings::parseSite(QStringLiteral("http://127.0.0.1:%1").arg(refused)));
    const auto name = [&](const QString& mode) {
        return QStringLiteral("127.0.0.1:%1").arg(peers[mode].Script->port());
    };

    FetchLimits limits;
    limits.ConnectMs = 1000;
    limits.FirstByteMs = 1000;
    limits.WholeMs = 2000;
    FleetReader reader(settings, limits);
    QSignalSpy pages(&reader, &FleetReader::rendered);
    QSignalSpy rounds(&reader, &FleetReader::roundTimes);
    reader.start();

    QJsonObject fleet;
    FleetPages last;
    const auto done = [&] {
        for (auto& [mode, p] : peers)
            p.Script->readLines();
        if (pages.isEmpty())
            return false;
        last = pages.last().first().value<FleetPages>();
        fleet = QJsonDocument::fromJson(last.Json).object();
        // The good site has answered a third time, after every hostile one has had its bound.
        if (siteNamed(fleet, name("good"))["targets"][0]["rtt_ms"].toInt() < 3)
            return false;
        for (const auto& [mode, why] : hostile)
            if (siteNamed(fleet, name(mode))["problem"].isNull())
                return false;
        return true;
    };
    ASSERT_TRUE(testfs::waitFor(done, 60000)) << last.Json.toStdString();

    for (const auto& [mode, why] : hostile) {
        const QJsonObject site = siteNamed(fleet, name(mode));
        EXPECT_FALSE(site["answering"].toBool()) << mode.toStdString();
        EXPECT_EQ(site["problem"].toString().toStdString(), why.toStdString())
            << mode.toStdString();
    }
    const QJsonObject gone = siteNamed(fleet, QStringLiteral("127.0.0.1:%1").arg(refused));
    EXPECT_FALSE(gone["answering"].toBool());
    EXPECT_EQ(gone["problem"].toString().toStdString(), "Connection refused");

    for (const QString mode : {"good", "chunked"}) {
        const QJsonObject site = siteNamed(fleet, name(mode));
        EXPECT_TRUE(site["answering"].toBool()) << mode.toStdString();
        EXPECT_EQ(site["targets"][0]["host"].toString().toStdString(), "fresh.example");
    }
    // Kept to the bound of targets per site, the rest counted.
    const QJsonObject many = siteNamed(fleet, name("many"));
    EXPECT_EQ(many["targets"].toArray().size(), 256);
    EXPECT_EQ(many["targets_left_out"].toInt(), 1000 - 256);
    EXPECT_LT(last.Html.size(), 200 * 1024);

    // Markup and control characters stay text, on one line.
    EXPECT_FALSE(last.Html.contains("<script>")) << last.Html.toStdString();
    EXPECT_TRUE(last.Html.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_FALSE(last.Html.contains("line one\nline two"));
    EXPECT_TRUE(last.Html.contains("line one\\x0Aline two\\x1B[31m"));
    EXPECT_FALSE(last.Json.contains("<script>"));

    // One read per site per refresh, and never a second one while the first runs: a drip
    // holds its read for the whole bound (two refreshes).
    EXPECT_LE(peers["good"].Opened, rounds.size());
    EXPECT_LE(peers["drip"].Opened * 2, rounds.size() + 2);
}

} // namespace

namespace {

// An https site's certificate is checked against the system's authorities, ca_file and the
// host name; a refused one is said as the push alerts say it.
TEST(FleetReader, ChecksAnHttpsSitesCertificate) {
    TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.error().toStdString();
    struct Case {
        TestCertificates::Kind Kind;
        bool WithCa;
        const char* Problem; // "" : read
    };
    const Case cases[] = {
        {TestCertificates::Good, true, ""},
        {TestCertificates::Good, false, CertificateReason::kUnknownAuthority},
        {TestCertificates::WrongHost, true, CertificateReason::kHostMismatch},
        {TestCertificates::Expired, true, CertificateReason::kCertExpired},
        {TestCertificates::SelfSigned, true, CertificateReason::kSelfSigned},
    };
    for (const Case& c : cases) {
        ScriptPeer peer(QStringLiteral("fleet_sites.py"),
                        certs.serverArgs(c.Kind) + QStringList{"good"}, [](const QByteArray&) {});
        ASSERT_TRUE(peer.start()) << peer.error().toStdString();
        FleetSettings settings;
        settings.Sites.append(
            *FleetSettings::parseSite(QStringLiteral("https://127.0.0.1:%1").arg(peer.port())));
        if (c.WithCa)
            settings.CaFile = certs.caFile();
        FleetReader reader(settings);
        QSignalSpy pages(&reader, &FleetReader::rendered);
        reader.start();
        ASSERT_TRUE(pages.wait(30000)) << c.Kind;
        const QJsonObject site =
            QJsonDocument::fromJson(pages.last().first().value<FleetPages>().Json)
                .object()["sites"][0]
                .toObject();
        EXPECT_EQ(site["answering"].toBool(), !*c.Problem) << c.Kind;
        EXPECT_EQ(site["problem"].toString().toStdString(), c.Problem) << c.Kind;
    }
}

} // namespace
