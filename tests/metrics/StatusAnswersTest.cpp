// The status paths answered later than /metrics, over real sockets on loopback: a page under
// way holds neither a scrape nor its connection's order, one render is shared by every client
// that asks meanwhile, and what one client can make the program compute is bounded.
#include "RawHttpClient.h"
#include "metrics/MetricsServer.h"
#include "metrics/StatusService.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A service that answers when the test says: its asks are the renders counted.
class HeldService : public StatusService {
public:
    struct Asked {
        quint64 Ticket;
        HttpRequest Request;
    };
    std::vector<Asked> Asks;

    void ask(quint64 ticket, const HttpRequest& request) override {
        Asks.push_back({ticket, request});
    }
    void release(std::size_t i, const QByteArray& body) {
        HttpAnswer a;
        a.Headers.append({QByteArray("Content-Type"), QByteArray("text/plain")});
        a.Body = body;
        emit answered(Asks.at(i).Ticket, a);
    }
};

QByteArray get(const char* target, bool close = false) {
    return QByteArray("GET ") + target + " HTTP/1.1\r\nHost: x\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n";
}

// The bodies of the answers in a stream of them, in order.
QList<QByteArray> bodies(const QByteArray& in) {
    QList<QByteArray> out;
    qsizetype at = 0;
    while (true) {
        const qsizetype end = in.indexOf("\r\n\r\n", at);
        if (end < 0)
            return out;
        const QByteArray head = in.mid(at, end - at);
        const qsizetype l = head.indexOf("Content-Length: ");
        const qsizetype length = head.mid(l + 16, head.indexOf("\r\n", l) - l - 16).toLongLong();
        out.append(in.mid(end + 4, length));
        at = end + 4 + length;
    }
}

class StatusAnswers : public ::testing::Test {
protected:
    void start(HttpLimits limits = HttpLimits()) {
        server = std::make_unique<MetricsServer>([] { return QByteArray("m 1\n"); }, limits);
        auto s = std::make_unique<HeldService>();
        service = s.get();
        server->setStatusService(std::move(s));
        ListenAddress where;
        where.Address = QHostAddress::LocalHost;
        QString error;
        ASSERT_TRUE(server->listen(where, &error)) << error.toStdString();
        port = server->port();
    }
    bool asked(std::size_t n) {
        return testfs::waitFor([&] { return service->Asks.size() >= n; });
    }

    std::unique_ptr<MetricsServer> server;
    HeldService* service = nullptr;
    quint16 port = 0;
};

// While a page is being computed a scrape on another connection is answered at once; on the
// page's own connection what was pipelined behind it waits its turn, and before it goes out.
TEST_F(StatusAnswers, APageUnderWayHoldsNoScrapeAndPipelinedAnswersKeepTheirOrder) {
    start();
    RawHttpClient browser(port);
    ASSERT_TRUE(
        browser.sendAll(get("/metrics") + get("/") + get("/api/history") + get("/metrics", true)));
    ASSERT_TRUE(asked(1));

    RawHttpClient scraper(port);
    ASSERT_TRUE(scraper.exchange(get("/metrics", true)));
    EXPECT_EQ(scraper.status(), 200);
    EXPECT_EQ(bodies(scraper.In), QList<QByteArray>{"m 1\n"});

    browser.pull();
    EXPECT_EQ(bodies(browser.In), QList<QByteArray>{"m 1\n"}) << "only what came before the page";
    service->release(0, "page");
    ASSERT_TRUE(asked(2));
    EXPECT_EQ(service->Asks[1].Request.Path, "/api/history");
    ASSERT_TRUE(testfs::waitFor([&] {
        browser.pull();
        return bodies(browser.In).size() >= 2;
    }));
    EXPECT_EQ(bodies(browser.In), (QList<QByteArray>{"m 1\n", "page"}));
    service->release(1, "history");
    ASSERT_TRUE(browser.waitClosed());
    EXPECT_EQ(bodies(browser.In), (QList<QByteArray>{"m 1\n", "page", "history", "m 1\n"}));
}

// A client gone before its answer costs nothing more; an answer that does not come in time
// is a 503 and the connection goes on; the late answer is dropped.
TEST_F(StatusAnswers, AnAnswerTooLateOrForAClientGoneIsDropped) {
    HttpLimits limits;
    limits.AnswerTimeoutMs = 300;
    start(limits);
    {
        RawHttpClient gone(port);
        ASSERT_TRUE(gone.sendAll(get("/api/history?from=1")));
        ASSERT_TRUE(asked(1));
    }
    ASSERT_TRUE(testfs::waitFor([&] { return server->connectionCount() == 0; }));
    service->release(0, "to nobody");

    RawHttpClient waiting(port);
    ASSERT_TRUE(waiting.sendAll(get("/api/history?from=2") + get("/metrics", true)));
    ASSERT_TRUE(asked(2));
    ASSERT_TRUE(waiting.waitClosed());
    EXPECT_EQ(waiting.status(), 503);
    service->release(1, "late");
    EXPECT_EQ(bodies(waiting.In), (QList<QByteArray>{"503 Service Unavailable\n", "m 1\n"}));
}

// Two clients asking for the same page while it is rendered get the one render; within the
// cache's time a third gets it too (HEAD its headers alone); another range is its own render.
TEST_F(StatusAnswers, OneRenderIsSharedByEveryClientThatAsksMeanwhile) {
    HttpLimits limits;
    limits.StatusCacheMs = 60000;
    start(limits);
    RawHttpClient first(port), second(port);
    ASSERT_TRUE(first.sendAll(get("/", true)));
    ASSERT_TRUE(asked(1));
    ASSERT_TRUE(second.sendAll(get("/", true)));
    RawHttpClient other(port);
    ASSERT_TRUE(other.sendAll(get("/?range=30d", true)));
    ASSERT_TRUE(asked(2));
    EXPECT_EQ(service->Asks[1].Request.Query, "range=30d");
    service->release(0, "the page");
    ASSERT_TRUE(first.waitClosed());
    ASSERT_TRUE(second.waitClosed());
    EXPECT_EQ(bodies(first.In), QList<QByteArray>{"the page"});
    EXPECT_EQ(bodies(second.In), QList<QByteArray>{"the page"});

    RawHttpClient third(port), head(port);
    ASSERT_TRUE(third.exchange(get("/", true)));
    EXPECT_EQ(bodies(third.In), QList<QByteArray>{"the page"});
    ASSERT_TRUE(head.exchange("HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_TRUE(head.In.endsWith("Content-Length: 8\r\nConnection: close\r\n\r\n"))
        << head.In.constData();
    EXPECT_EQ(service->Asks.size(), 2u);
}

// Beyond its budget of uncached work a client gets 429 at once, with Retry-After; a shared
// answer already rendered it still gets.
TEST_F(StatusAnswers, WorkBeyondAClientsBudgetIsRefused) {
    HttpLimits limits;
    limits.StatusCacheMs = 60000;
    limits.StatusWorkPerWindow = 2;
    limits.StatusWorkWindowMs = 60000;
    start(limits);
    RawHttpClient page(port);
    ASSERT_TRUE(page.sendAll(get("/", true)));
    ASSERT_TRUE(asked(1));
    service->release(0, "the page");
    ASSERT_TRUE(page.waitClosed());

    RawHttpClient history(port);
    ASSERT_TRUE(history.sendAll(get("/api/history?from=1")));
    ASSERT_TRUE(asked(2));
    RawHttpClient more(port);
    ASSERT_TRUE(more.exchange(get("/api/status", true)));
    EXPECT_EQ(more.status(), 429);
    EXPECT_NE(more.In.indexOf("\r\nRetry-After: 1\r\n"), -1) << more.In.constData();
    RawHttpClient cached(port);
    ASSERT_TRUE(cached.exchange(get("/", true)));
    EXPECT_EQ(bodies(cached.In), QList<QByteArray>{"the page"});
    EXPECT_EQ(service->Asks.size(), 2u);
}

// While the service has as many asks unanswered as it may, more work is refused with 503 at
// once instead of queueing behind them; an answer makes room again.
TEST_F(StatusAnswers, AServiceBehindRefusesMoreWorkUntilItCatchesUp) {
    HttpLimits limits;
    limits.StatusOutstanding = 1;
    start(limits);
    RawHttpClient first(port);
    ASSERT_TRUE(first.sendAll(get("/api/history?from=1", true)));
    ASSERT_TRUE(asked(1));
    RawHttpClient second(port);
    ASSERT_TRUE(second.exchange(get("/", true)));
    EXPECT_EQ(second.status(), 503);
    EXPECT_NE(second.In.indexOf("\r\nRetry-After: 1\r\n"), -1) << second.In.constData();
    service->release(0, "history");
    ASSERT_TRUE(first.waitClosed());
    RawHttpClient third(port);
    ASSERT_TRUE(third.sendAll(get("/", true)));
    EXPECT_TRUE(asked(2));
}

// Slow readers of one big page: the page is rendered once and each connection feeds its socket
// from those shared bytes a chunk at a time, so the copies the server holds stay small whatever
// the page's size; a reader still gets it whole.
TEST_F(StatusAnswers, SlowReadersOfABigPageShareItsBytes) {
    HttpLimits limits;
    limits.StatusCacheMs = 60000;
    start(limits);
    const QByteArray big(32 << 20, 'p');
    std::vector<std::unique_ptr<RawHttpClient>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(std::make_unique<RawHttpClient>(port));
        ASSERT_TRUE(readers.back()->sendAll(get("/", true)));
    }
    ASSERT_TRUE(asked(1));
    service->release(0, big);
    qint64 mostCopied = 0;
    ASSERT_TRUE(testfs::waitFor([&] {
        mostCopied = qMax(mostCopied, server->largestCopied());
        int started = 0;
        for (auto& r : readers) {
            if (r->In.isEmpty())
                r->pull(1);
            started += r->In.isEmpty() ? 0 : 1;
        }
        return started == 4;
    }));
    EXPECT_EQ(service->Asks.size(), 1u);
    EXPECT_GT(server->largestUnsent(), 16 << 20) << "the readers are slow";
    ASSERT_TRUE(testfs::waitFor([&] {
        mostCopied = qMax(mostCopied, server->largestCopied());
        readers[0]->pull();
        return readers[0]->Eof;
    }));
    EXPECT_LE(mostCopied, 64 * 1024);
    ASSERT_EQ(bodies(readers[0]->In).size(), 1);
    EXPECT_EQ(bodies(readers[0]->In).first(), big);
}

} // namespace
