/*
 * Exercises TAsyncSocket over loopback and checks the order, timing and Winsock-style error
 * numbers of its callbacks. A Recorder hooks the five callbacks and turns each into text such as
 * "connected(0)"; a test sets inCall around a call to learn which callbacks ran before that call
 * returned. Server and client share one thread, so nothing arrives until testfs::waitFor lets
 * events run. Given a condition that is never true, the same function serves as a pause in which
 * late callbacks would show up.
 */
#include "smtp/AsyncSocket.h"
#include "platform/WinsockErrors.h"
#include "smtp/SmtpTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <gtest/gtest.h>

namespace {

// Records the socket's notifications in order, as "name(error)".
struct Recorder {
    // The handlers hold a pointer to this recorder, so it must not be copied or moved while the
    // socket can still call back.
    explicit Recorder(TAsyncSocket& s) {
        auto rec = [this](const char* name) {
            return [this, name](TAsyncSocket*, quint16 e) {
                events.append(QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(e));
                if (inCall)
                    insideCall.append(QLatin1String(name));
            };
        };
        s.OnDnsLookupDone = rec("lookup");
        s.OnSessionConnected = rec("connected");
        s.OnDataAvailable = rec("data");
        s.OnDataSent = rec("sent");
        s.OnSessionClosed = rec("closed");
    }
    QStringList events;
    QStringList insideCall;
    bool inCall = false;
};

TEST(AsyncSocketTest, NotificationsComeInOrder) {
    QTcpServer server;
    // Port 0 lets the system pick a free port, which serverPort() then reports.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Stays null until the newConnection handler has run, which is why the later wait tests it
    // before asking for its bytes.
    QTcpSocket* peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        peer->write("220 hi\r\n");
    });

    TAsyncSocket s;
    Recorder r(s);
    r.inCall = true;
    s.DnsLookup(QStringLiteral("127.0.0.1"));
    r.inCall = false;
    EXPECT_EQ(r.insideCall, QStringList{QStringLiteral("lookup")}); // a dotted address: at once
    EXPECT_EQ(s.DnsResult(), QStringLiteral("127.0.0.1"));
    s.SetAddr(s.DnsResult());
    s.SetPort(QString::number(server.serverPort()));
    r.inCall = true;
    s.Connect();
    r.inCall = false;
    ASSERT_TRUE(testfs::waitFor([&] { return r.events.contains(QStringLiteral("data(0)")); }));
    char buf[64];
    // Receive() runs before the QByteArray constructor copies from buf, so the array gets the
    // bytes just read and their count as its length.
    EXPECT_EQ(QByteArray(buf, s.Receive(buf, sizeof buf)), QByteArray("220 hi\r\n"));

    r.inCall = true;
    // The 6 queued bytes must go out ahead of the 2 that Send() adds, hence the wait for 8 bytes
    // below. The two steps together give a single "sent".
    s.PutDataInSendBuffer("HELO x");
    s.Send("\r\n");
    r.inCall = false;
    ASSERT_TRUE(testfs::waitFor([&] { return r.events.contains(QStringLiteral("sent(0)")); }));
    ASSERT_TRUE(testfs::waitFor([&] { return peer && peer->bytesAvailable() >= 8; }));
    EXPECT_EQ(peer->readAll(), QByteArray("HELO x\r\n"));

    r.inCall = true;
    s.Close();
    r.inCall = false;
    ASSERT_TRUE(testfs::waitFor([&] { return r.events.contains(QStringLiteral("closed(0)")); }));
    // The whole list is compared, so a repeated or extra notification fails as surely as a missing
    // one.
    EXPECT_EQ(r.events,
              (QStringList{"lookup(0)", "connected(0)", "data(0)", "sent(0)", "closed(0)"}));
    // Only the dotted-address lookup may call back before returning. Connect(), Send() and Close()
    // must report after they have returned, so a caller is not re-entered from its own call.
    EXPECT_TRUE(r.insideCall.size() == 1) << r.insideCall.join(u',').toStdString();
    EXPECT_EQ(s.State(), TAsyncSocket::wsClosed);
}

TEST(AsyncSocketTest, HostNameLookupCompletesLater) {
    TAsyncSocket s;
    Recorder r(s);
    r.inCall = true;
    s.DnsLookup(QStringLiteral("localhost"));
    r.inCall = false;
    // Unlike a dotted address, a name must not produce its callback inside DnsLookup().
    EXPECT_TRUE(r.insideCall.isEmpty());
    ASSERT_TRUE(testfs::waitFor([&] { return !r.events.isEmpty(); }));
    EXPECT_EQ(r.events, QStringList{QStringLiteral("lookup(0)")});
    EXPECT_EQ(s.DnsResult(), QStringLiteral("127.0.0.1"));
}

TEST(AsyncSocketTest, CancelledLookupReportsInterruptedAtOnce) {
    TAsyncSocket s;
    Recorder r(s);
    s.DnsLookup(QStringLiteral("localhost"));
    s.CancelDnsLookup();
    // There is no wait before this check, so the callback must have run inside CancelDnsLookup().
    EXPECT_EQ(r.events, QStringList{QStringLiteral("lookup(10004)")});
    // The real result, should it still come, is dropped.
    testfs::waitFor([] { return false; }, 300);
    EXPECT_EQ(r.events.size(), 1);
}

TEST(AsyncSocketTest, DestroyedWithALookupPending) {
    auto s = std::make_unique<TAsyncSocket>();
    Recorder r(*s);
    s->DnsLookup(QStringLiteral("localhost"));
    // The recorder outlives the socket here, so a callback made after the destruction would still
    // be recorded. The pause gives the lookup time to finish.
    s.reset();
    testfs::waitFor([] { return false; }, 300);
    EXPECT_TRUE(r.events.isEmpty());
}

TEST(AsyncSocketTest, EmptyHostIsRefused) {
    TAsyncSocket s;
    // Two blanks count as an empty host, and the refusal is an exception rather than a callback.
    EXPECT_THROW(s.DnsLookup(QStringLiteral("  ")), SocketException);
}

TEST(AsyncSocketTest, RefusedConnectReports10061) {
    quint16 port;
    {
        // The probe only finds a free port number. It is destroyed at the end of the block, so its
        // port is closed again when Connect() runs.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    TAsyncSocket s;
    Recorder r(s);
    s.SetAddr(QStringLiteral("127.0.0.1"));
    s.SetPort(QString::number(port));
    s.Connect();
    ASSERT_TRUE(testfs::waitFor([&] { return !r.events.isEmpty(); }));
    // A failed attempt is reported through the connected callback with a nonzero error, not
    // through the closed one.
    EXPECT_EQ(r.events, QStringList{QStringLiteral("connected(10061)")});
    EXPECT_EQ(s.LastError(), 10061);
}

TEST(AsyncSocketTest, AbortReportsClosedAtOnce) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TAsyncSocket s;
    Recorder r(s);
    s.SetAddr(QStringLiteral("127.0.0.1"));
    s.SetPort(QString::number(server.serverPort()));
    s.Connect();
    ASSERT_TRUE(testfs::waitFor([&] { return r.events.contains(QStringLiteral("connected(0)")); }));
    s.Abort();
    // Abort() must deliver "closed" before it returns, whereas Close() in the first test delivers
    // it later.
    EXPECT_EQ(r.events.last(), QStringLiteral("closed(0)"));
    testfs::waitFor([] { return false; }, 200);
    // The pause would expose a second "closed" coming from the event loop.
    EXPECT_EQ(r.events.count(QStringLiteral("closed(0)")), 1);
}

TEST(AsyncSocketTest, PeerCloseIsReportedWithItsError) {
    struct Case {
        const char* name;
        bool reset;
        const char* closed;
    };
    // An orderly close must give error 0, a reset 10054, the Winsock number for a connection reset
    // by the peer.
    for (const Case& c :
         {Case{"close", false, "closed(0)"}, Case{"reset", true, "closed(10054)"}}) {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // The peer answers the first line, then closes or resets the connection.
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket* p = server.nextPendingConnection();
            QObject::connect(p, &QTcpSocket::readyRead, p, [p, &c] {
                p->readAll();
                p->write("221 bye\r\n");
                if (!c.reset) {
                    // disconnectFromHost() first sends what is still waiting to be written, so the
                    // reply goes out before the close.
                    p->disconnectFromHost();
                    return;
                }
                // abort() discards Qt's write buffer, so the reply has to be handed to the system
                // first.
                p->flush();
                const linger now{1, 0}; // close with RST
                ::setsockopt(int(p->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                p->abort();
            });
        });
        TAsyncSocket s;
        Recorder r(s);
        s.SetAddr(QStringLiteral("127.0.0.1"));
        s.SetPort(QString::number(server.serverPort()));
        s.Connect();
        // Waits for the state instead of an event, because the line may only be sent once the
        // connection is up.
        ASSERT_TRUE(testfs::waitFor([&] { return s.State() == TAsyncSocket::wsConnected; }))
            << c.name;
        s.Send("QUIT\r\n");
        ASSERT_TRUE(testfs::waitFor([&] { return s.State() == TAsyncSocket::wsClosed; }))
            << c.name << " " << r.events.join(u',').toStdString();
        EXPECT_EQ(r.events.first(), QStringLiteral("connected(0)")) << c.name;
        // Only the first and last events are compared, so the test does not depend on which data
        // and sent notifications fall between them.
        EXPECT_EQ(r.events.last(), QLatin1String(c.closed)) << c.name;
        EXPECT_EQ(r.events.count(QLatin1String(c.closed)), 1) << c.name;
    }
}

struct ConnectRefusal {
    const char* addr;
    const char* port;
    const char* proto;
    int error;
};

// GoogleTest finds this by overload and prints the case readably instead of as raw bytes.
void PrintTo(const ConnectRefusal& c, std::ostream* os) {
    *os << c.addr << ":" << c.port << "/" << c.proto;
}

class AsyncSocketConnectRefusalTest : public ::testing::TestWithParam<ConnectRefusal> {};

// Bad settings must make Connect() itself throw. The error number stays readable afterwards and
// the socket is still closed.
TEST_P(AsyncSocketConnectRefusalTest, RaisesAndSetsLastError) {
    const ConnectRefusal& c = GetParam();
    TAsyncSocket s;
    s.SetAddr(QLatin1String(c.addr));
    s.SetPort(QLatin1String(c.port));
    s.SetProto(QLatin1String(c.proto));
    EXPECT_THROW(s.Connect(), SocketException);
    EXPECT_EQ(s.LastError(), c.error);
    EXPECT_EQ(s.State(), TAsyncSocket::wsClosed);
}

// A port that is an unknown service, empty or above 65535 gives 10022, an address that cannot be
// used as one 10049, and a protocol of "udp" 10045.
INSTANTIATE_TEST_SUITE_P(Cases, AsyncSocketConnectRefusalTest,
                         ::testing::Values(ConnectRefusal{"127.0.0.1", "nosuchservice", "tcp",
                                                          10022},
                                           ConnectRefusal{"127.0.0.1", "", "tcp", 10022},
                                           ConnectRefusal{"127.0.0.1", "70000", "tcp", 10022},
                                           ConnectRefusal{"not an address", "25", "tcp", 10049},
                                           ConnectRefusal{"127.0.0.1", "25", "udp", 10045}));

// Blanks around a number are ignored, and "-1" gives 0 instead of wrapping round to 65535.
TEST(AsyncSocketTest, ResolvesPortsAndServiceNames) {
    EXPECT_EQ(TAsyncSocket::ResolvePort(QStringLiteral("smtp"), QStringLiteral("tcp")), 25);
    EXPECT_EQ(TAsyncSocket::ResolvePort(QStringLiteral(" 2525 "), QStringLiteral("tcp")), 2525);
    EXPECT_EQ(TAsyncSocket::ResolvePort(QStringLiteral("0"), QStringLiteral("tcp")), 0);
    EXPECT_EQ(TAsyncSocket::ResolvePort(QStringLiteral("-1"), QStringLiteral("tcp")), 0);
}

TEST(AsyncSocketTest, LocalHostNameIsKnown) {
    EXPECT_FALSE(TAsyncSocket::LocalHostName().isEmpty());
}

// A number without a text of its own still yields a message that contains it, as 4242 shows. The
// last two checks cover the mapping from Qt's error values to these numbers.
TEST(WinsockTest, NumbersHaveEnglishTexts) {
    EXPECT_EQ(Winsock::ErrorDesc(10061), QStringLiteral("Connection refused"));
    EXPECT_EQ(Winsock::ErrorDesc(10060), QStringLiteral("Connection timed out"));
    EXPECT_EQ(Winsock::ErrorDesc(11001), QStringLiteral("Host not found"));
    EXPECT_EQ(Winsock::ErrorDesc(10004), QStringLiteral("Interrupted function call"));
    EXPECT_EQ(Winsock::ErrorDesc(4242), QStringLiteral("Unknown error #4242"));
    EXPECT_EQ(Winsock::FromSocketError(QAbstractSocket::ConnectionRefusedError), 10061);
    EXPECT_EQ(Winsock::FromLookupError(QHostInfo::HostNotFound), 11001);
}

} // namespace
