// The metrics endpoint against clients that do what a hostile one does, over real sockets:
// a bounded cost whatever they send, leave unread or hold open.
#include "RawHttpClient.h"
#include "metrics/MetricsServer.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

class MetricsServerLimits : public ::testing::Test {
protected:
    void start(const HttpLimits& limits = HttpLimits(),
               const QHostAddress& at = QHostAddress::LocalHost) {
        server = std::make_unique<MetricsServer>([this] { return body; }, limits);
        ListenAddress where;
        where.Address = at;
        QString error;
        ASSERT_TRUE(server->listen(where, &error)) << error.toStdString();
        port = server->port();
    }
    QByteArray body = "netvigil_build_info 1\n";
    std::unique_ptr<MetricsServer> server;
    quint16 port = 0;
};

const QByteArray kGet = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
const QByteArray kGetClose = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// Each request is answered with its status, and the connection is closed after it: a fault
// is never taken for a request, and never holds the line.
TEST_F(MetricsServerLimits, RequestLimitTable) {
    start();
    const QByteArray big(20000, 'a');
    QByteArray manyLines = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 20000; ++i)
        manyLines += "A: b\r\n";
    manyLines += "\r\n";
    const struct {
        const char* name;
        QByteArray request;
        int status;
        bool continued = false; // "100 Continue" comes first
    } cases[] = {
        {"a head over 16 kB", "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n",
         431},
        {"a 1 MB head", "GET /metrics HTTP/1.1\r\nHost: x\r\nX: " + QByteArray(1 << 20, 'a'), 431},
        {"a 1 MB request line", "GET /" + QByteArray(1 << 20, 'a'), 431},
        {"20,000 header lines", manyLines, 431},
        {"an unknown version", "GET /metrics HTTP/9.9\r\nHost: x\r\n\r\n", 505},
        {"HTTP/2's preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505},
        {"not a version", "GET /metrics HTTQ/1.1\r\nHost: x\r\n\r\n", 400},
        {"not a request line", "HELLO\r\n\r\n", 400},
        {"a negative Content-Length",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
        {"two different Content-Lengths",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         400},
        {"a length and chunks",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nTransfer-Encoding: "
         "chunked\r\n\r\n",
         400},
        {"10,000 bare CRLFs", QByteArray("\r\n").repeated(10000), 400},
        {"a chunked body \"zz\"",
         "POST /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz", 400},
        {"chunk data without its CRLF",
         "POST /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd", 400},
        {"an unknown transfer coding",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"a body over 64 kB",
         "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n", 413},
        {"a folded header", "GET /metrics HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", 400},
        {"space before the colon", "GET /metrics HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        {"HTTP/1.1 without Host", "GET /metrics HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET /metrics HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
        {"a bare CR", "GET /metrics HTTP/1.1\r\nHost: x\rY\r\n\r\n", 400},
        {"a NUL", QByteArray("GET /metrics HTTP/1.1\r\nHost: x") + '\0' + "\r\n\r\n", 400},
        // What is well-formed is served (each asks to close, so each ends).
        {"a body on GET",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc",
         200},
        {"a chunked body",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: "
         "chunked\r\n\r\n"
         "3;ext=1\r\nabc\r\n0\r\nTrailer: t\r\n\r\n",
         200},
        {"one empty line first", "\r\n" + kGetClose, 200},
        {"HTTP/1.0 without Host", "GET /metrics HTTP/1.0\r\n\r\n", 200},
        {"the absolute form and a query",
         "GET http://x:9860/metrics?a=b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200},
        {"HEAD: the headers alone",
         "HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200},
        // HTTP/1.0 has no chunks: answered, then closed although it asks to keep the line, so
        // what follows is never taken for a request (RFC 9112 6.1).
        {"HTTP/1.0 with chunks, then a second request",
         "GET /metrics HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3\r\nabc\r\n0\r\n\r\n" +
             kGet,
         200},
        {"an expectation other than 100-continue",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nExpect: 200-ok\r\nContent-Length: 3\r\n\r\nabc", 417},
        {"100-continue for a body over 64 kB",
         "POST /metrics HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: "
         "1000000\r\n\r\n",
         413},
        {"100-continue with the body sent at once",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nExpect: "
         "100-Continue\r\nContent-Length: 3\r\n\r\nabc",
         200, true},
        {"100-continue without a body",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: "
         "close\r\nExpect: 100-continue\r\n\r\n",
         200},
        {"100-continue on HTTP/1.0 (ignored)",
         "GET /metrics HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpClient client(port);
        ASSERT_TRUE(client.exchange(c.request)) << client.In.left(200).constData();
        const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
        EXPECT_EQ(client.In.startsWith(interim), c.continued) << client.In.left(200).constData();
        if (c.continued)
            client.In.remove(0, interim.size());
        EXPECT_EQ(client.status(), c.status) << client.In.left(200).constData();
        EXPECT_EQ(client.In.count("HTTP/1.1 "), 1); // one answer, never a second
        EXPECT_TRUE(client.In.contains("\r\nX-Content-Type-Options: nosniff\r\n"));
        EXPECT_FALSE(client.Reset);
        if (c.status == 200) {
            const bool head = c.request.startsWith("HEAD ");
            EXPECT_TRUE(client.In.endsWith(head ? QByteArray("\r\n\r\n")
                                                : "\r\n\r\nnetvigil_build_info 1\n"));
            EXPECT_TRUE(client.In.contains("\r\nContent-Length: 22\r\n"));
        }
    }
    EXPECT_TRUE(testfs::waitFor([&] { return server->connectionCount() == 0; }));
}

// "100 Continue" goes out as soon as the head asks for it, before any byte of the body; the
// answer follows the body.
TEST_F(MetricsServerLimits, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
    start();
    RawHttpClient client(port);
    ASSERT_TRUE(client.sendAll("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                               "Expect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    ASSERT_TRUE(client.waitForBytes(interim.size())) << client.In.constData();
    EXPECT_EQ(client.In, interim);
    EXPECT_EQ(server->connectionCount(), 1);
    ASSERT_TRUE(client.sendAll("hello"));
    ASSERT_TRUE(client.waitClosed());
    EXPECT_TRUE(client.In.startsWith(interim + "HTTP/1.1 200 OK\r\n")) << client.In.constData();
    EXPECT_TRUE(client.In.endsWith("\r\n\r\nnetvigil_build_info 1\n"));
}

// A client that pipelines requests and never reads: the server stops reading it while the
// answers queued for it exceed a small bound, so what it holds for the client stays at that
// bound and one answer, however many requests wait in the kernel's socket buffers; the client is
// served in order as it reads.
TEST_F(MetricsServerLimits, PipeliningWithoutReadingKeepsTheQueueBounded) {
    body = QByteArray(16 * 1024, 'm') + '\n';
    const HttpLimits limits;
    start(limits);
    RawHttpClient client(port);
    const QByteArray requests = kGet.repeated(20000); // 320 MB of answers
    const qint64 bound = limits.MaxUnsentBytes + body.size() + 1024;
    qint64 sent = 0;
    qint64 most = 0;
    int stalled = 0;
    // Until all is sent or the kernel takes no more for a while (the server no longer reads).
    testfs::waitFor([&] {
        const qint64 n = client.trySend(requests.constData() + sent, requests.size() - sent);
        sent += n;
        stalled = n > 0 ? 0 : stalled + 1;
        most = qMax(most, server->largestUnsent());
        return sent >= requests.size() || stalled > 50;
    });
    // It is answered in order as it reads.
    ASSERT_TRUE(testfs::waitFor([&] {
        client.pull(8 << 20);
        most = qMax(most, server->largestUnsent());
        return client.In.size() >= (8 << 20);
    }));
    EXPECT_TRUE(client.In.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_GT(most, 0);
    EXPECT_LE(most, bound);
    client.close();
    EXPECT_TRUE(testfs::waitFor([&] { return server->connectionCount() == 0; }));
}

// Idle connections beyond the cap make room: the least recently active ones are closed, and
// a scrape still gets through.
TEST_F(MetricsServerLimits, ConnectionsBeyondTheCapCloseTheOldestIdle) {
    HttpLimits limits;
    limits.MaxConnections = 8;
    start(limits);
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (int i = 0; i < 40; ++i)
        idle.push_back(std::make_unique<RawHttpClient>(port));
    ASSERT_TRUE(testfs::waitFor([&] {
        int closed = 0;
        for (auto& c : idle) {
            c->pull();
            closed += c->Eof ? 1 : 0;
        }
        return closed >= 32;
    }));
    EXPECT_LE(server->connectionCount(), 8);
    // The newest ones are the ones kept.
    for (std::size_t i = idle.size() - 4; i < idle.size(); ++i)
        EXPECT_FALSE(idle[i]->Eof) << i;
    RawHttpClient scrape(port);
    ASSERT_TRUE(scrape.exchange(kGetClose));
    EXPECT_EQ(scrape.status(), 200);
}

// A head trickled a byte at a time is cut off when its time is up (408), however steadily it
// comes; a connection that idles before or between requests is closed.
TEST_F(MetricsServerLimits, SlowHeadsAndIdleConnectionsAreClosed) {
    HttpLimits limits;
    limits.HeadTimeoutMs = 400;
    limits.IdleTimeoutMs = 400;
    limits.LingerMs = 200;
    start(limits);

    RawHttpClient slow(port);
    ASSERT_TRUE(slow.sendAll("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: "));
    int trickled = 0;
    ASSERT_TRUE(testfs::waitFor(
        [&] {
            slow.trySend("a", 1);
            ++trickled;
            slow.pull();
            return slow.Eof;
        },
        20000));
    EXPECT_EQ(slow.status(), 408) << slow.In.constData();

    RawHttpClient silent(port);
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_EQ(silent.In, "");

    RawHttpClient between(port);
    ASSERT_TRUE(between.sendAll(kGet));
    ASSERT_TRUE(between.waitForBytes(1));
    EXPECT_TRUE(between.waitClosed());
    EXPECT_EQ(between.status(), 200);
    EXPECT_TRUE(testfs::waitFor([&] { return server->connectionCount() == 0; }));
}

// Out of descriptors, the listener does not spin on its ready socket: it uses its reserve to
// take and close the waiting client, pauses, and serves again once descriptors are free.
TEST_F(MetricsServerLimits, OutOfDescriptorsTheWaitingClientIsClosedAndServingResumes) {
#if defined(__SANITIZE_ADDRESS__)
    // UBSan's type check opens a pipe to probe memory; with no descriptor left it reports the
    // listener's own notifier as invalid.
    GTEST_SKIP() << "needs file descriptors the sanitizers also need";
#endif
    HttpLimits limits;
    limits.AcceptPauseMs = 100;
    start(limits);
    auto waiting = std::make_unique<RawHttpClient>(port);
    ASSERT_GE(waiting->Fd, 0);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(waiting->Fd)) >= 0;)
        fillers.push_back(fd);
    const bool shed = waiting->waitClosed(10000);
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(shed);
    EXPECT_EQ(waiting->In, "");
    waiting.reset();

    RawHttpClient scrape(port);
    ASSERT_TRUE(scrape.exchange(kGetClose));
    EXPECT_EQ(scrape.status(), 200);
}

// "[::]" (or ":PORT") is every address, IPv4 ones included.
TEST_F(MetricsServerLimits, EveryAddressIsIPv4AndIPv6) {
    if (!QFile::exists("/proc/net/if_inet6"))
        GTEST_SKIP() << "no IPv6 here";
    start(HttpLimits(), QHostAddress::AnyIPv6);
    for (const QHostAddress& to :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        SCOPED_TRACE(to.toString().toStdString());
        RawHttpClient client(port, to);
        ASSERT_TRUE(client.exchange(kGetClose));
        EXPECT_EQ(client.status(), 200);
    }
}

} // namespace
