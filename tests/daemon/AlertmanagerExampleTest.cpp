// The shipped alertmanager.yml in a real Alertmanager (its receivers' address and its waits
// changed), handed alerts as Prometheus sends them from the shipped rules: which alerts a
// silence's markers hold, and which reach the webhook receiver.
#include "AlertmanagerServer.h"
#include "DaemonProcess.h"
#include "ShippedExample.h"

#include "fixtures/WebhookReceiver.h"

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Alert {
    QString Name;
    QString Site; // empty: an alert of the target, with no site or instance
    QString Target;
};

QJsonObject firing(const Alert& a) {
    QJsonObject labels{{"alertname", a.Name}, {"target", a.Target}};
    if (!a.Site.isEmpty()) {
        labels["job"] = "netvigil";
        labels["site"] = a.Site;
        labels["instance"] = a.Site + ":9860";
    }
    labels["severity"] = a.Name.contains("Silence") ? "none" : "critical";
    return {{"labels", labels},
            {"startsAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
}

QString text(const Alert& a) {
    QStringList fields{a.Name, a.Site, a.Target};
    fields.removeAll(QString());
    return fields.join(u' ');
}

// A target silenced at enough sites (t-held) and one silenced at site a (s-held): each marker
// holds its own alerts alone; the silences' own alerts go nowhere.
TEST(AlertmanagerExample, ASilencesMarkersHoldTheirOwnAlertsAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    nvtest::WebhookReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    const quint16 port = nvtest::freePort();
    ASSERT_NE(port, 0);
    const QByteArray config = nvtest::adaptedExample(
        "alertmanager.yml",
        {{"http://127.0.0.1:5001/", QStringLiteral("http://127.0.0.1:%1/").arg(receiver.port()), 2},
         {"group_wait: 30s", "group_wait: 1s", 3},
         {"group_interval: 1m", "group_interval: 1s", 1}});
    ASSERT_FALSE(config.isEmpty());
    nvtest::AlertmanagerServer am(dir.path(), port, config);
    ASSERT_TRUE(am.Started);
    ASSERT_TRUE(testfs::waitFor([&] { return am.post({}); }, 30000)) << am.Log.toStdString();

    const QList<Alert> markers = {{"NetvigilTargetHeldBySilence", {}, "t-held"},
                                  {"NetvigilLinkHeldBySilence", "a", "s-held"},
                                  {"NetvigilSilencedAcrossSites", {}, "t-held"},
                                  {"NetvigilSilenced", "a", "s-held"}};
    QJsonArray posted;
    for (const Alert& m : markers)
        posted.append(firing(m));
    ASSERT_TRUE(am.post(posted));
    ASSERT_TRUE(testfs::waitFor([&] { return am.alerts().size() == markers.size(); }, 30000));

    struct Case {
        Alert A;
        bool Held;
    };
    const QList<Case> cases = {
        {{"NetvigilTargetDown", {}, "t-held"}, true},
        {{"NetvigilTargetDown", {}, "s-held"}, false},       // a site's silence is not the target's
        {{"NetvigilSiteCannotReach", "a", "t-held"}, false}, // nor the reverse
        {{"NetvigilSiteCannotReach", "a", "s-held"}, true},
        {{"NetvigilSiteCannotReach", "b", "s-held"}, false}, // another site's
        {{"NetvigilLinkDown", "a", "s-held"}, true},
        {{"NetvigilLinkDown", "b", "s-held"}, false},
    };
    posted = {};
    QSet<QString> sent;
    for (const Case& c : cases) {
        posted.append(firing(c.A));
        if (!c.Held)
            sent.insert(text(c.A));
    }
    ASSERT_TRUE(am.post(posted));

    const auto received = [&] {
        QSet<QString> out;
        for (const QJsonObject& n : receiver.Notifications)
            for (const QJsonValue& v : n["alerts"].toArray()) {
                const QJsonObject l = v.toObject()["labels"].toObject();
                out.insert(text(
                    {l["alertname"].toString(), l["site"].toString(), l["target"].toString()}));
            }
        return out;
    };
    ASSERT_TRUE(testfs::waitFor([&] { return received().contains(sent); }, 60000))
        << QStringList(received().values()).join(u'\n').toStdString();
    // Each held alert is suppressed and its group has been flushed without it.
    for (const Case& c : cases) {
        if (!c.Held)
            continue;
        QStringList flushed{"msg=flushing", c.A.Name, c.A.Target};
        if (!c.A.Site.isEmpty())
            flushed << "site=\\\"" + c.A.Site + "\\\"";
        EXPECT_TRUE(testfs::waitFor([&] { return !am.logLines(flushed).isEmpty(); }, 60000))
            << text(c.A).toStdString();
        bool suppressed = false;
        for (const QJsonValue& v : am.alerts()) {
            const QJsonObject l = v.toObject()["labels"].toObject();
            if (text({l["alertname"].toString(), l["site"].toString(), l["target"].toString()}) ==
                text(c.A))
                suppressed = v.toObject()["status"].toObject()["state"].toString() == "suppressed";
        }
        EXPECT_TRUE(suppressed) << text(c.A).toStdString();
    }
    EXPECT_EQ(QStringList(received().values()).join(u'\n').toStdString(),
              QStringList(sent.values()).join(u'\n').toStdString());
}

} // namespace
