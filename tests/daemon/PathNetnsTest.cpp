// netvigild tracing the path to a target six routers away: a link cut before hop h makes the
// DOWN line, the webhook's alert and the SMS name hop h-1 as the last that answers, the hop after
// it as silent, and /api/status shows the last good path beside the one at the outage; a route
// that moves to another router while the target is up is a line and a history row, an alert
// only when asked; the main host, traced only when asked, keeps its designed DOWN line and SMS.
#include "DaemonProcess.h"

#include "fixtures/AiosmtpdServer.h"
#include "fixtures/HttpRecorder.h"
#include "fixtures/NetnsTopology.h"
#include "fixtures/RouterChain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using nvtest::DaemonProcess;
using nvtest::RouterChain;

namespace {

class PathDaemon {
protected:
    // Six routers to the target; the alert comes one down second after DOWN, by webhook and as
    // an SMS by mail to one checked number. conf: Netvigil.conf before its webhook section.
    void prepare(const QString& mainHost, const QByteArray& conf) {
        NV_REQUIRE_PRIVILEGED();
        QString error;
        chain = RouterChain::create(6, &error);
        ASSERT_TRUE(chain) << error.toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(hook.start()) << hook.error().toStdString();
        ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
        testfs::write(dir.filePath("Netvigil.ini"),
                      mainHost.toUtf8() + "^2^1^64^64^\r\n127.0.0.1^" +
                          QByteArray::number(smtp.port()) +
                          "^tag^down^1^\r\n1^359881234567^1^\r\n0^0^0^0^\r\n\r\n");
        testfs::write(dir.filePath("Netvigil.conf"),
                      conf + "[webhook]\nurl=http://127.0.0.1:" + QByteArray::number(hook.port()) +
                          "/hook\n");
    }
    // The paths the history holds for host: "outage reached changed_hop" each, oldest first.
    QStringList historyPaths(const QString& host) {
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "path-history");
            db.setDatabaseName(dir.filePath("Netvigil.db"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare("SELECT p.outage, p.reached, coalesce(p.changed_hop, 0) FROM paths p "
                          "JOIN targets t ON t.id = p.target WHERE t.address = ? ORDER BY p.id");
                q.addBindValue(host);
                if (q.exec())
                    while (q.next())
                        rows << QStringLiteral("%1 %2 %3")
                                    .arg(q.value(0).toInt())
                                    .arg(q.value(1).toInt())
                                    .arg(q.value(2).toInt());
            }
        }
        QSqlDatabase::removeDatabase("path-history");
        return rows;
    }
    QJsonObject targetStatus(const QString& listen) {
        const QByteArray body = nvtest::get(QUrl("http://" + listen + "/api/status"));
        for (const QJsonValue& t : QJsonDocument::fromJson(body).object()["targets"].toArray())
            if (t.toObject()["host"].toString() == chain->targetAddress())
                return t.toObject();
        return {};
    }
    QStringList hookPaths() {
        QStringList paths;
        for (const HttpRecorder::Request& r : hook.requests())
            paths << QJsonDocument::fromJson(r.body).object()["path"].toString();
        return paths;
    }

    // The SMS texts of the mails (the body's line that starts "OT: ").
    QStringList smsTexts() {
        QStringList texts;
        for (const AiosmtpdServer::Message& m : smtp.messages())
            for (const QString& line : QString::fromUtf8(m.content).split(QStringLiteral("\r\n")))
                if (line.startsWith(QStringLiteral("OT: ")))
                    texts << line;
        return texts;
    }

    std::unique_ptr<RouterChain> chain;
    QTemporaryDir dir;
    HttpRecorder hook;
    AiosmtpdServer smtp;
};

// The main host is loopback (always up); the target is judged by the fast rule.
class PathNetns : public PathDaemon, public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        prepare(QStringLiteral("127.0.0.1"),
                "[monitor]\ntargets=" + RouterChain::hopAddress(7).toUtf8() + "\nfast=true\n");
    }
};

TEST_P(PathNetns, ACutBeforeHopNamesTheHopBeforeItAsTheLastThatAnswers) {
    const int cut = GetParam();
    const QString target = chain->targetAddress();
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(nvtest::freePort());
    DaemonProcess p({"--dir", dir.path(), "--metrics", listen, "127.0.0.1"});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Out.toStdString();
    // The last good path: every router, then the target.
    ASSERT_TRUE(testfs::waitFor(
        [&] { return targetStatus(listen)["path"].toObject()["last_good"].isObject(); }, 30000))
        << p.Out.toStdString();
    const QJsonObject good = targetStatus(listen)["path"].toObject()["last_good"].toObject();
    EXPECT_TRUE(good["reached"].toBool());
    ASSERT_EQ(good["hops"].toArray().size(), 7);
    EXPECT_EQ(good["hops"].toArray()[2].toObject()["address"].toString(),
              RouterChain::hopAddress(3));

    ASSERT_TRUE(chain->cutBefore(cut)) << chain->lastError().toStdString();
    const QString stops =
        QStringLiteral("Path to %1 stops after hop %2 (%3); hop %4 (%5) silent since ")
            .arg(target)
            .arg(cut - 1)
            .arg(RouterChain::hopAddress(cut - 1))
            .arg(cut)
            .arg(RouterChain::hopAddress(cut));
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + target)) << p.Out.toStdString();
    // In the DOWN line, or right after it when the trace ended later.
    ASSERT_TRUE(p.waitForOutput(stops)) << p.Out.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return hookPaths().filter(stops).size() == 1; }, 30000))
        << hookPaths().join('\n').toStdString() << p.Out.toStdString();
    // The SMS carries it too, within one message's 160 characters.
    ASSERT_TRUE(testfs::waitFor([&] { return smsTexts().filter(stops).size() == 1; }, 30000))
        << smsTexts().join('\n').toStdString() << p.Out.toStdString();
    EXPECT_LE(smsTexts().filter(stops).first().size(), 160);
    const QJsonObject outage = targetStatus(listen)["path"].toObject()["at_outage"].toObject();
    EXPECT_FALSE(outage["reached"].toBool());
    EXPECT_EQ(outage["hops"].toArray().size(), cut - 1);
}

INSTANTIATE_TEST_SUITE_P(Hops, PathNetns, ::testing::Values(2, 4, 7),
                         [](const auto& info) { return "Hop" + std::to_string(info.param); });

class PathDaemonNetns : public PathDaemon, public ::testing::Test {};

// A route that moves while the target is up: the line and the history row, and an alert only
// with alert_changes=true.
class PathChangeNetns : public PathDaemon, public ::testing::TestWithParam<bool> {};

TEST_P(PathChangeNetns, ARouteThatMovesWhileUpIsALineAndAHistoryRowAndAnAlertOnlyWhenAsked) {
    const bool asked = GetParam();
    const QString target = RouterChain::hopAddress(7);
    prepare(QStringLiteral("127.0.0.1"), "[monitor]\ntargets=" + target.toUtf8() +
                                             "\nfast=true\n[path]\nevery_minutes=1\n" +
                                             (asked ? "alert_changes=true\n" : ""));
    if (HasFatalFailure() || IsSkipped())
        return;
    DaemonProcess p({"--dir", dir.path(), "127.0.0.1"});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Out.toStdString();
    // The last good path is in the history before the route moves.
    ASSERT_TRUE(
        testfs::waitFor([&] { return historyPaths(target) == QStringList{"0 1 0"}; }, 30000))
        << historyPaths(target).join(',').toStdString() << p.Out.toStdString();
    ASSERT_TRUE(chain->detourAt(3)) << chain->lastError().toStdString();
    // The next trace (a minute after the first) finds the detour router at hop 3.
    const QString changed = QStringLiteral("Path to %1 changed at hop 3").arg(target);
    ASSERT_TRUE(p.waitForOutput(changed, 120000)) << p.Out.toStdString();
    EXPECT_EQ(p.Out.count(changed), 1);
    ASSERT_TRUE(testfs::waitFor([&] { return historyPaths(target).contains("0 1 3"); }, 30000))
        << historyPaths(target).join(',').toStdString();
    EXPECT_FALSE(p.Out.contains(" Link DOWN to ")) << p.Out.toStdString();
    if (!asked) {
        EXPECT_TRUE(hook.requests().isEmpty());
        EXPECT_TRUE(smtp.messages().isEmpty());
        return;
    }
    ASSERT_TRUE(hook.waitForRequests(1, 30000)) << p.Out.toStdString();
    const QJsonObject alert = QJsonDocument::fromJson(hook.requests().first().body).object();
    EXPECT_EQ(alert["state"].toString(), QStringLiteral("path_changed"));
    EXPECT_EQ(alert["host"].toString(), target);
    EXPECT_EQ(alert["text"].toString(), "tag: " + changed); // the sender tag leads every text
    ASSERT_TRUE(testfs::waitFor([&] { return smsTexts().filter(changed).size() == 1; }, 30000))
        << smsTexts().join('\n').toStdString() << p.Out.toStdString();
    EXPECT_EQ(hook.requests().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(AlertChanges, PathChangeNetns, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Asked" : "NotAsked"; });

// The main host, traced with [path] main=true: its designed DOWN line stays as it is, the path
// follows on a line of its own, the webhook's alert carries it and the designed SMS does not.
TEST_F(PathDaemonNetns, TheMainHostWhenAskedKeepsItsDesignedLinesAndGetsALineOfItsOwn) {
    const QString main = RouterChain::hopAddress(7);
    prepare(main, "[path]\nmain=true\n");
    if (HasFatalFailure() || IsSkipped())
        return;
    DaemonProcess p({"--dir", dir.path(), main});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + main)) << p.Out.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return historyPaths(main) == QStringList{"0 1 0"}; }, 30000))
        << historyPaths(main).join(',').toStdString() << p.Out.toStdString();

    ASSERT_TRUE(chain->cutBefore(4)) << chain->lastError().toStdString();
    const QString stops =
        QStringLiteral("Path to %1 stops after hop 3 (%2); hop 4 (%3) silent since ")
            .arg(main, RouterChain::hopAddress(3), RouterChain::hopAddress(4));
    ASSERT_TRUE(p.waitForOutput(stops)) << p.Out.toStdString();
    const QStringList out = p.Out.split(u'\n', Qt::SkipEmptyParts);
    const auto down = std::find_if(out.begin(), out.end(), [&](const QString& l) {
        return l.contains(QStringLiteral(" Link DOWN to "));
    });
    ASSERT_NE(down, out.end());
    EXPECT_TRUE(down->endsWith(QStringLiteral(" Link DOWN to ") + main)) << down->toStdString();
    const auto path =
        std::find_if(out.begin(), out.end(), [&](const QString& l) { return l.contains(stops); });
    EXPECT_GT(path - out.begin(), down - out.begin());
    EXPECT_EQ(out.filter(QStringLiteral("Path to ")).size(), 1) << p.Out.toStdString();
    // The webhook's alert carries it; the SMS is the designed text alone.
    ASSERT_TRUE(testfs::waitFor([&] { return hookPaths().filter(stops).size() == 1; }, 30000))
        << hookPaths().join('\n').toStdString() << p.Out.toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return !smsTexts().isEmpty(); }, 30000))
        << p.Out.toStdString();
    EXPECT_TRUE(smsTexts().filter(QStringLiteral("Path")).isEmpty())
        << smsTexts().join('\n').toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return historyPaths(main).contains("1 0 0"); }, 30000))
        << historyPaths(main).join(',').toStdString();
}

} // namespace
