// ICMPv6 echoes through HostEchoes: ::1, a neighbour in a namespace, and the router's errors
// about our own requests versus someone else's.

#include "IcmpTestSupport.h"
#include "fixtures/Ipv6Topology.h"
#include "icmp/HostEchoes.h"
#include "icmp/IpStatus.h"

#include <QTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace icmptest;
using nvtest::Ipv6Topology;

namespace {

// Failure is reported with EXPECT because gtest's ASSERT macros return void and cannot be used in
// a function that returns a value. The pointer may therefore come back null, and each caller
// asserts it before use.
std::unique_ptr<HostEchoes> openEchoes() {
    QString reason, remedy;
    auto echoes = HostEchoes::open(&reason, &remedy);
    EXPECT_TRUE(echoes) << reason.toStdString() << " " << remedy.toStdString();
    return echoes;
}

// Sends one echo and waits for its end.
std::optional<HostEchoes::Result> echo(HostEchoes& echoes, const QString& host, int timeoutMs) {
    std::optional<HostEchoes::Result> result;
    echoes.send(host, timeoutMs, [&](const HostEchoes::Result& r) { result = r; });
    // qWaitFor runs the event loop while it checks the condition. It allows 10 s beyond the echo's
    // own time, so an echo that times out normally still delivers its result: with 3000 ms the
    // wait gives up at 13000 ms. After that the optional stays empty, which callers must assert.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs + 10000))
        ADD_FAILURE() << "no end for " << host.toStdString();
    return result;
}

// Another program's echo requests: a raw ICMPv6 socket of its own identifier, with a hop limit
// of 1 so that the router answers each with "time exceeded" quoting it.
class ForeignEchoes6 {
public:
    ForeignEchoes6() {
        // A raw socket needs privileges, so opening can fail. fd_ is then negative, the option and
        // the close are skipped, and the test learns of it through ok().
        fd_ = ::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
        const int hops = 1;
        if (fd_ >= 0)
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops);
    }
    ~ForeignEchoes6() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // The requests go out back to back without waiting for any answer; errors drawn by them arrive
    // at the sender's host while the caller's own echo is still pending.
    void burst(const QString& dest, int count) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, dest.toLatin1().constData(), &to.sin6_addr);
        for (int i = 0; i < count; ++i) {
            // Eight header bytes and eight zero data bytes. The checksum stays zero because the
            // kernel fills it in on a raw ICMPv6 socket. The identifier is fixed and i is the
            // sequence number, high byte first: i = 199 gives 0, 199.
            std::uint8_t packet[16] = {
                ICMP6_ECHO_REQUEST, 0, 0, 0, 0x4e, 0x76, std::uint8_t(i >> 8), std::uint8_t(i)};
            ::sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }

private:
    int fd_ = -1;
};

// The parameter picks the kind of socket, so each test body below runs once for Ping and once for
// Raw.
class HostEchoesIpv6Test : public ::testing::TestWithParam<Kind> {};

TEST_P(HostEchoesIpv6Test, LoopbackAnswers) {
    NV_PREPARE_ICMP(GetParam());
    auto echoes = openEchoes();
    ASSERT_TRUE(echoes);
    // Two spellings of one address: both must be reported as the short form "::1", in the address
    // as well as in the sender of the reply.
    for (const char* host : {"::1", "0:0:0:0:0:0:0:1"}) {
        SCOPED_TRACE(host);
        const auto r = echo(*echoes, QString::fromLatin1(host), 3000);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->replied) << r->error.toStdString();
        EXPECT_EQ(r->status, 0u);
        EXPECT_EQ(r->address, QStringLiteral("::1"));
        EXPECT_EQ(r->replyFrom, QStringLiteral("::1"));
        // Nothing forwards a loopback packet, so the hop limit arrives as it was sent, 64 by
        // default on Linux.
        EXPECT_EQ(r->ttl, 64);
        EXPECT_GE(r->roundTripUs, 0);
        // Microseconds: 3'000'000 is the 3000 ms timeout given above.
        EXPECT_LT(r->roundTripUs, 3'000'000);
    }
}

TEST_P(HostEchoesIpv6Test, NeighbourInANamespaceAnswersThroughTheRouter) {
    NV_PREPARE_ICMP(GetParam());
    QString err;
    auto net = nvtest::NetnsTopology::create(&err);
    ASSERT_TRUE(net) << err.toStdString();
    // IPv6 is added to a topology that already exists, so create() has to succeed first.
    ASSERT_TRUE(Ipv6Topology::add(*net, &err)) << err.toStdString();
    auto echoes = openEchoes();
    ASSERT_TRUE(echoes);

    // Many at once, IPv4 and IPv6 mixed.
    std::map<QString, HostEchoes::Result> results;
    // Four hosts in five rounds make 20 echoes pending together, with several for the same host.
    const QStringList hosts = {Ipv6Topology::targetAddress(), Ipv6Topology::routerAddress(),
                               nvtest::NetnsTopology::targetAddress(), QStringLiteral("::1")};
    for (int round = 0; round < 5; ++round)
        for (const QString& host : hosts)
            echoes->send(host, 3000, [&results, host](const HostEchoes::Result& r) {
                // A stored failure is never overwritten, while a stored reply is replaced by the
                // next result. If the third of five echoes to a host fails, that failure stays and
                // the later replies cannot hide it.
                if (!results.count(host) || results[host].replied)
                    results[host] = r;
            });
    // Waits for the engine to have nothing pending. The size of the map would not do, since it
    // reaches four as soon as each host has ended once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return echoes->pending() == 0; }, 15000));
    for (const QString& host : hosts) {
        SCOPED_TRACE(host.toStdString());
        const HostEchoes::Result& r = results[host];
        EXPECT_TRUE(r.replied) << r.error.toStdString();
        EXPECT_EQ(r.replyFrom, host);
    }
    // One hop through the router.
    EXPECT_EQ(results[Ipv6Topology::targetAddress()].ttl, 63);
    // The router is itself the destination here, so no hop is taken off its reply.
    EXPECT_EQ(results[Ipv6Topology::routerAddress()].ttl, 64);
}

TEST_P(HostEchoesIpv6Test, CountsOnlyErrorsAboutItsOwnRequests) {
    NV_PREPARE_ICMP(GetParam());
    QString err;
    auto net = nvtest::NetnsTopology::create(&err);
    ASSERT_TRUE(net) << err.toStdString();
    ASSERT_TRUE(Ipv6Topology::add(*net, &err)) << err.toStdString();
    auto echoes = openEchoes();
    ASSERT_TRUE(echoes);

    // Our own request meets the router's unreachable route: its error ends the echo at once.
    const auto own = echo(*echoes, Ipv6Topology::rejectedAddress(), 3000);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->replied);
    // The status distinguishes the router's error from a timeout, which would be ReqTimedOut.
    EXPECT_EQ(own->status, IpStatus::DestNetUnreachable);
    // The sender of the error and the address asked for differ: replyFrom names the router,
    // address still names the target.
    EXPECT_EQ(own->replyFrom, Ipv6Topology::routerAddress());
    EXPECT_EQ(own->address, Ipv6Topology::rejectedAddress());
    EXPECT_EQ(own->error, QStringLiteral("Destination network unreachable"));
    // Less than the full 3000 ms, so the error ended the echo and not the clock.
    EXPECT_LT(own->roundTripUs, 3'000'000);

    // Someone else's requests to the same silent target draw errors that quote them, not us:
    // our echo still times out.
    ASSERT_TRUE(Ipv6Topology::setTargetIgnoresEchoes(*net, true));
    // The foreign socket is opened and checked before our echo starts, so that its setup takes
    // nothing from the echo's 1000 ms.
    ForeignEchoes6 foreign;
    ASSERT_TRUE(foreign.ok());
    std::optional<HostEchoes::Result> silent;
    echoes->send(Ipv6Topology::targetAddress(), 1000,
                 [&](const HostEchoes::Result& r) { silent = r; });
    // Sent while our echo is pending. If one of these errors were taken for ours, the echo would
    // end early with an expired hop limit and the router as its sender, and the checks below would
    // fail.
    foreign.burst(Ipv6Topology::targetAddress(), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.has_value(); }, 10000));
    EXPECT_FALSE(silent->replied);
    EXPECT_EQ(silent->status, IpStatus::ReqTimedOut);
    // A timeout has no sender, so the field is empty instead of repeating the target.
    EXPECT_TRUE(silent->replyFrom.isEmpty());
    EXPECT_EQ(silent->error, QStringLiteral("Request timed out"));
}

// The name function labels the two runs by kind. gtest accepts only letters, digits and
// underscores in such a label.
INSTANTIATE_TEST_SUITE_P(BothSockets, HostEchoesIpv6Test, ::testing::Values(Kind::Ping, Kind::Raw),
                         [](const auto& info) { return std::string(kindName(info.param)); });

} // namespace
