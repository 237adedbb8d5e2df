// The metrics endpoint over real HTTP on loopback.
#include "metrics/MetricsServer.h"
#include "support/TestFiles.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray allow;
    QByteArray noSniff;
    QByteArray length;
};

Reply fetch(const QByteArray& verb, quint16 port, const QString& path) {
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    // HEAD as such: a custom verb's client would wait for the body the length announces.
    std::unique_ptr<QNetworkReply> r(verb == "HEAD" ? nam.head(req)
                                                    : nam.sendCustomRequest(req, verb));
    EXPECT_TRUE(testfs::waitFor([&] { return r->isFinished(); }));
    Reply out;
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = r->readAll();
    out.contentType = r->rawHeader("Content-Type");
    out.allow = r->rawHeader("Allow");
    out.noSniff = r->rawHeader("X-Content-Type-Options");
    out.length = r->rawHeader("Content-Length");
    return out;
}

class MetricsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        server = std::make_unique<MetricsServer>([this] {
            ++produced;
            return QByteArray("netvigil_build_info 1\n");
        });
        ListenAddress any;
        any.Address = QHostAddress::LocalHost;
        // Port 0 lets the kernel pick a free port, so the real one is known only after listen().
        any.Port = 0;
        ASSERT_TRUE(server->listen(any, &error)) << error.toStdString();
        port = server->port();
        ASSERT_NE(port, 0);
    }
    std::unique_ptr<MetricsServer> server;
    quint16 port = 0;
    int produced = 0;
};

// GET and HEAD on /metrics (a probe configured with HEAD reads the exporter as up); every
// answer, refusals included, tells browsers not to guess its type.
TEST_F(MetricsServerTest, GetAndHeadOnMetricsAreServedAndNothingElseIs) {
    const Reply ok = fetch("GET", port, "/metrics");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "netvigil_build_info 1\n");
    EXPECT_EQ(ok.contentType, "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(ok.noSniff, "nosniff");
    EXPECT_EQ(produced, 1);

    const Reply head = fetch("HEAD", port, "/metrics");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.length, "22"); // the length GET's body has
    EXPECT_EQ(head.contentType, ok.contentType);
    EXPECT_EQ(head.noSniff, "nosniff");

    for (const char* path : {"/", "/metrics/x", "/metricsx", "/other"}) {
        SCOPED_TRACE(path);
        const Reply missing = fetch("GET", port, path);
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.noSniff, "nosniff");
    }
    for (const char* verb : {"POST", "PUT", "DELETE"}) {
        SCOPED_TRACE(verb);
        const Reply refused = fetch(verb, port, "/metrics");
        EXPECT_EQ(refused.status, 405);
        EXPECT_EQ(refused.allow, "GET, HEAD");
        EXPECT_EQ(refused.noSniff, "nosniff");
    }
    EXPECT_EQ(produced, 2);
}

TEST_F(MetricsServerTest, AnAddressInUseIsRefusedWithItsReason) {
    MetricsServer again([] { return QByteArray(); });
    ListenAddress same;
    same.Address = QHostAddress::LocalHost;
    // The fixture's server already holds this port, so the second bind must fail.
    same.Port = port;
    QString error;
    EXPECT_FALSE(again.listen(same, &error));
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Cannot serve metrics on 127.0.0.1:%1: ").arg(port)))
        << error.toStdString();
    EXPECT_FALSE(again.isListening());
}

// An address that was in use is tried again until it frees; then it is served, said once.
TEST_F(MetricsServerTest, AnAddressInUseIsServedOnceItFrees) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    MetricsServer later([] { return QByteArray("later 1\n"); });
    ListenAddress held;
    held.Address = QHostAddress::LocalHost;
    held.Port = holder.serverPort();
    QString error;
    ASSERT_FALSE(later.listen(held, &error));
    QSignalSpy said(&later, &MetricsServer::nowListening);
    later.keepTrying(held, 10);
    holder.close();
    ASSERT_TRUE(said.wait(10000));
    EXPECT_EQ(said.count(), 1);
    EXPECT_EQ(said.first().first().toString(),
              QStringLiteral("Serving metrics on 127.0.0.1:%1 now").arg(held.Port));
    EXPECT_TRUE(later.isListening());
    EXPECT_EQ(fetch("GET", held.Port, "/metrics").body, "later 1\n");
    EXPECT_EQ(said.count(), 1);
}

// The server is built with the TLS backends out of sight; they are found again afterwards,
// and Qt's TLS warnings are back on.
TEST_F(MetricsServerTest, LeavesTlsToBeFoundWhenWanted) {
    // SetUp has already built and started a server here, so these checks see the state it leaves
    // behind.
    EXPECT_TRUE(QSslSocket::supportsSsl());
    EXPECT_FALSE(QSslSocket::availableBackends().isEmpty());
    EXPECT_TRUE(QLoggingCategory("qt.network.ssl").isWarningEnabled());
}

} // namespace
