// What the fleet page makes of what sites said: settings, a site's /api/status, the verdict.
#include "fleet/FleetJudge.h"
#include "fleet/FleetSettings.h"
#include "fleet/SiteStatusJson.h"
#include "metrics/FleetPageHtml.h"
#include "settings/ConfFile.h"

#include <gtest/gtest.h>

namespace {

// The first half parses single addresses through parseSite; the second reads a whole settings
// file, where bad entries are reported and skipped instead of failing the read.
TEST(FleetSettings, ReadsSitesAndRefusesWhatIsNoStatusAddress) {
    struct Case {
        const char* Written;
        const char* Name; // "" : refused
        bool Tls;
    };
    // An accepted name is spelled host:port. A lone trailing slash is dropped, https without a
    // port gets 443, and IPv6 brackets stay. Another scheme, credentials, a path, a query, a
    // missing scheme or an empty host each refuse the address.
    const Case cases[] = {
        {"http://10.0.0.1:9860", "10.0.0.1:9860", false},
        {"https://monitor.example.net:9443/", "monitor.example.net:9443", true},
        {"https://monitor.example.net", "monitor.example.net:443", true},
        {"http://[::1]:9860", "[::1]:9860", false},
        {"ftp://10.0.0.1:21", "", false},
        {"http://user:pw@10.0.0.1:9860", "", false},
        {"http://10.0.0.1:9860/api/status", "", false},
        {"http://10.0.0.1:9860/?x=1", "", false},
        {"10.0.0.1:9860", "", false},
        {"http://:9860", "", false},
    };
    for (const Case& c : cases) {
        const std::optional<SiteAddress> a =
            FleetSettings::parseSite(QString::fromLatin1(c.Written));
        if (!*c.Name) {
            EXPECT_FALSE(a) << c.Written;
            continue;
        }
        // ASSERT, not EXPECT, because the next lines dereference the optional.
        ASSERT_TRUE(a) << c.Written;
        EXPECT_EQ(a->name().toStdString(), c.Name);
        EXPECT_EQ(a->Tls, c.Tls) << c.Written;
    }

    ConfFile conf;
    // Four entries yield two sites: "nonsense" is refused, and the third repeats the first once
    // its trailing space is trimmed.
    conf.setValue("fleet/sites", "http://10.0.0.1:9860, nonsense,http://10.0.0.1:9860 ,"
                                 "https://b.example:1");
    conf.setValue("fleet/refresh_seconds", "0");
    conf.setValue("fleet/agree", "many");
    QStringList problems;
    const FleetSettings s = FleetSettings::read(conf, &problems);
    ASSERT_EQ(s.Sites.size(), 2);
    // Zero falls back to the default and is not clamped to a smallest value.
    EXPECT_EQ(s.RefreshSeconds, FleetSettings::kDefaultRefreshSeconds);
    EXPECT_FALSE(s.Agree);
    // One problem each for the unreadable site, the repeated site, the refresh time and the agree
    // count.
    EXPECT_EQ(problems.size(), 4) << problems.join('\n').toStdString();
    // A null problem list is accepted, and settings without sites leave the fleet disabled.
    EXPECT_FALSE(FleetSettings::read(ConfFile(), nullptr).enabled());
}

TEST(SiteStatusJson, KeepsABoundedStatusAndRefusesTheRest) {
    struct Case {
        QByteArray Body;
        const char* Problem; // "" : read
        int Targets;
    };
    // 17 levels, one more than the limit of 16.
    const QByteArray deep = QByteArray(17, '[') + QByteArray(17, ']');
    // Exactly at the limit: the object, the targets list and 14 arrays make 16 levels. The 40
    // brackets in the string would exceed it if they were counted. The nested array is no target,
    // so none is kept.
    const QByteArray fine = QByteArray("{\"targets\":[") + QByteArray(14, '[') +
                            QByteArray(14, ']') + "],\"x\":\"" + QByteArray(40, '[') + "\"}";
    // In the second body only the first entry counts: the others repeat host "a", lack a host,
    // have a number as host, or are no object.
    const Case cases[] = {
        {R"({"targets":[{"host":"a","state":"up","since":"2027-01-01T00:00:00.000Z",
             "rtt_ms":1.5,"loss_1h":0}],"uplink":{"state":"down","since":null}})",
         "", 1},
        {R"({"targets":[{"host":"a"},{"host":"a"},{"state":"up"},{"host":7},"x"]})", "", 1},
        {R"({"targets":[]})", "", 0},
        {R"({"uplink":null})", "no \"targets\" list", 0},
        {R"([1,2])", "no \"targets\" list", 0},
        {"not json", "not a status answer", 0},
        {deep, "JSON nested deeper than 16", 0},
        {fine, "", 0}, // brackets inside a string are no nesting
    };
    for (const Case& c : cases) {
        FleetSite site;
        QString problem;
        const bool ok = SiteStatusJson::read(c.Body, &site, &problem);
        EXPECT_EQ(ok, !*c.Problem) << c.Body.toStdString();
        // Only the beginning is compared, so a problem may carry further detail after the expected
        // words.
        EXPECT_EQ(problem.left(qstrlen(c.Problem)).toStdString(), c.Problem)
            << c.Body.left(60).toStdString();
        // Checked for refused bodies too: they must leave no targets behind.
        EXPECT_EQ(site.Targets.size(), c.Targets) << c.Body.toStdString();
    }

    FleetSite site;
    QString problem;
    ASSERT_TRUE(SiteStatusJson::read(
        R"({"targets":[{"host":"a","state":"UP","since":"2027-01-01T00:00:00.000Z","rtt_ms":-1,
            "loss_1h":250,"reason":"x\ny"},{"host":"b","state":"a-very-long-state-word-here"}],
            "uplink":{"state":"down"}})",
        &site, &problem));
    // States are lowercased on reading, so "UP" and "up" are one state.
    EXPECT_EQ(site.Targets[0].State.toStdString(), "up");
    EXPECT_EQ(site.Targets[0].SinceMs, 1798761600000LL);
    EXPECT_FALSE(site.Targets[0].RoundTripMs); // out of range: not shown
    EXPECT_FALSE(site.Targets[0].LossPercent);
    // The line feed comes out as visible \x0A, keeping the reason on one line.
    EXPECT_EQ(site.Targets[0].Reason.toStdString(), "x\\x0Ay");
    EXPECT_LE(site.Targets[1].State.size(), SiteStatusJson::kMaxStateChars + 3); // "..."
    ASSERT_TRUE(site.Uplink);
    EXPECT_EQ(site.Uplink->State.toStdString(), "down");
}

// Builds a site that has answered at least once. With fresh false it still carries its last known
// states, which is what lets the tests show that stale states are ignored.
FleetSite site(const QString& name, bool fresh, const QList<std::pair<QString, QString>>& states) {
    FleetSite s;
    s.Name = name;
    s.Fresh = fresh;
    s.EverAnswered = true;
    for (const auto& [host, state] : states) {
        FleetTarget t;
        t.Host = host;
        t.State = state;
        s.Targets.append(t);
    }
    return s;
}

TEST(FleetJudge, DownWhenEnoughSitesAgreeElseTheSitesThatCannotReach) {
    struct Case {
        const char* What;
        QStringList States; // per site: a state, "" not watched, "!..." not answered
        // Unset means more than half of the watching sites: 2 of 3 is enough, 1 of 2 is not.
        std::optional<int> Agree;
        bool Down;
        int Watching;
        QStringList CannotReach;
    };
    // Watching counts only sites that answered and list the target. CannotReach names the sites
    // that see it down, and stays empty once the verdict itself is down.
    const Case cases[] = {
        {"all up", {"up", "up", "up"}, {}, false, 3, {}},
        {"one of three", {"up", "down", "up"}, {}, false, 3, {"s1"}},
        {"two of three", {"down", "down", "up"}, {}, true, 3, {}},
        {"one of two", {"down", "up"}, {}, false, 2, {"s0"}},
        {"two of two", {"down", "down"}, {}, true, 2, {}},
        {"agree 1", {"up", "down", "up"}, 1, true, 3, {}},
        {"agree 3, two see it", {"down", "down", "up"}, 3, false, 3, {"s0", "s1"}},
        {"silent sites have no vote", {"down", "!down", "!down"}, {}, true, 1, {}},
        {"a silent site's down is not counted", {"up", "!down", "up"}, {}, false, 2, {}},
        {"degraded is not down", {"degraded", "down", "degraded"}, {}, false, 3, {"s1"}},
        {"watched by some", {"down", "", "down", "up"}, {}, true, 3, {}},
    };
    for (const Case& c : cases) {
        QVector<FleetSite> sites;
        for (int i = 0; i < c.States.size(); ++i) {
            QString st = c.States[i];
            const bool fresh = !st.startsWith(u'!');
            // Only the mark goes; the silent site keeps its "down", which would change the verdict
            // if freshness were not checked.
            st.remove(u'!');
            sites.append(site(QStringLiteral("s%1").arg(i), fresh,
                              st.isEmpty() ? QList<std::pair<QString, QString>>{}
                                           : QList<std::pair<QString, QString>>{{"t", st}}));
        }
        const QVector<FleetVerdict> v = FleetJudge::judge(sites, c.Agree);
        // Guards v[0]. One verdict is due even when a single site answers, as long as several list
        // the target.
        ASSERT_EQ(v.size(), 1) << c.What;
        EXPECT_EQ(v[0].Down, c.Down) << c.What;
        EXPECT_EQ(v[0].Watching, c.Watching) << c.What;
        EXPECT_EQ(v[0].CannotReach, c.CannotReach) << c.What;
    }
    // A target of one site alone is in that site's table only.
    EXPECT_TRUE(
        FleetJudge::judge({site("a", true, {{"x", "down"}}), site("b", true, {{"y", "up"}})}, {})
            .isEmpty());
}

TEST(FleetPage, SaysWhichSiteHasNotAnsweredAndForHowLong) {
    FleetReport r;
    r.NowMs = 1798761600000LL;
    r.RefreshSeconds = 15;
    FleetSite quiet = site("10.0.0.3:9860", false, {{"t", "up"}});
    // 125 s is 2 min 5 s in the text below.
    quiet.SilentSinceMs = r.NowMs - 125 * 1000;
    quiet.Problem = "no answer within 5 s";
    // EverAnswered is not set here, so the text gives the moment the silence began, one second
    // before midnight of the new year, instead of a duration.
    FleetSite never;
    never.Name = "10.0.0.4:9860";
    never.SilentSinceMs = r.NowMs - 1000;
    never.Problem = "Connection refused";
    r.Sites = {site("10.0.0.1:9860", true, {{"t", "down"}}), quiet, never};
    // The quiet site's stale "up" has no vote and the third site lists nothing, leaving one
    // watching site.
    r.Verdicts = FleetJudge::judge(r.Sites, {});
    EXPECT_EQ(FleetPageHtml::silence(quiet, r.NowMs).toStdString(),
              "site 10.0.0.3:9860 has not answered for 2 min 5 s");
    EXPECT_EQ(FleetPageHtml::silence(never, r.NowMs).toStdString(),
              "site 10.0.0.4:9860 has not answered since 2026-12-31 23:59:59 UTC");
    const QByteArray html = FleetPageHtml::render(r);
    EXPECT_TRUE(html.contains("(no answer within 5 s)"));
    // The one answering site sees t down: 1 of 1 needed.
    EXPECT_TRUE(html.contains("t is DOWN: 1 of 1 sites see it down"));
}

} // namespace
