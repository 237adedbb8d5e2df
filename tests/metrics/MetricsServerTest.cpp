// The metrics endpoint over real HTTP on loopback.
#include "metrics/MetricsServer.h"
#include "support/TestFiles.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Serves a fixed exposition from a MetricsServer on loopback and checks what an ordinary HTTP
// client gets back for right and wrong paths and verbs. Server and client share one thread, so
// fetch has to run the event loop until its reply is finished. SetUp starts a new server before
// each test and counts in produced how often the exposition was asked for.
struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray allow;
};

// A reply that ends without an HTTP answer leaves status at 0, so the caller's status check fails
// too.
Reply fetch(const QByteArray& verb, quint16 port, const QString& path) {
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    std::unique_ptr<QNetworkReply> r(nam.sendCustomRequest(req, verb));
    EXPECT_TRUE(testfs::waitFor([&] { return r->isFinished(); }));
    Reply out;
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = r->readAll();
    out.contentType = r->rawHeader("Content-Type");
    out.allow = r->rawHeader("Allow");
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

TEST_F(MetricsServerTest, GetMetricsGivesTheExpositionAndNothingElseIsServed) {
    const Reply ok = fetch("GET", port, "/metrics");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "netvigil_build_info 1\n");
    EXPECT_EQ(ok.contentType, "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(produced, 1);

    for (const char* path : {"/", "/metrics/x", "/metricsx", "/other"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(fetch("GET", port, path).status, 404);
    }
    for (const char* verb : {"POST", "PUT", "DELETE", "HEAD"}) {
        SCOPED_TRACE(verb);
        const Reply refused = fetch(verb, port, "/metrics");
        EXPECT_EQ(refused.status, 405);
        EXPECT_EQ(refused.allow, "GET");
    }
    // Still 1 after four 404s and four 405s: a refused request does not call the producer.
    EXPECT_EQ(produced, 1);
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
