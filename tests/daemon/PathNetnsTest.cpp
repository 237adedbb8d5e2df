// netvigild tracing the path to a target six routers away: a link cut before hop h makes the
// DOWN line, the webhook's alert and the SMS name hop h-1 as the last that answers, the hop after
// it as silent, and /api/status shows the last good path beside the one at the outage.
#include "DaemonProcess.h"

#include "fixtures/AiosmtpdServer.h"
#include "fixtures/HttpRecorder.h"
#include "fixtures/NetnsTopology.h"
#include "fixtures/RouterChain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using nvtest::DaemonProcess;
using nvtest::RouterChain;

namespace {

class PathNetns : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        NV_REQUIRE_PRIVILEGED();
        QString error;
        chain = RouterChain::create(6, &error);
        ASSERT_TRUE(chain) << error.toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(hook.start()) << hook.error().toStdString();
        ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
        // The main host is loopback (always up); the alert comes one down second after DOWN,
        // by webhook and as an SMS by mail to one checked number.
        testfs::write(dir.filePath("Netvigil.ini"),
                      "127.0.0.1^2^1^64^64^\r\n127.0.0.1^" + QByteArray::number(smtp.port()) +
                          "^tag^down^1^\r\n1^359881234567^1^\r\n0^0^0^0^\r\n\r\n");
        testfs::write(dir.filePath("Netvigil.conf"),
                      "[monitor]\ntargets=" + chain->targetAddress().toUtf8() +
                          "\nfast=true\n[webhook]\nurl=http://127.0.0.1:" +
                          QByteArray::number(hook.port()) + "/hook\n");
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

} // namespace
