// Traces through a chain of router namespaces: the hops on both socket kinds and IPv6, a hop
// that forwards but keeps its Time Exceeded to itself, a cut link, a first hop whose neighbour
// never answers; and the probes' checksum.

#include "icmp/PathTracer.h"
#include "IcmpTestSupport.h"
#include "fixtures/RouterChain.h"
#include "icmp/IcmpPacket.h"
#include "icmp/PathProbe.h"

#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <set>

using namespace icmptest;
using nvtest::RouterChain;

namespace {

TEST(PathProbe, EveryProbeOfATraceCarriesOneChecksum) {
    std::set<std::uint16_t> checksums;
    // Values at the edges of the low byte, the sign bit and the full 16 bits, where a payload that
    // offsets the sequence could get a carry wrong.
    for (std::uint32_t sequence : {0u, 1u, 2u, 0x00FFu, 0x7FFFu, 0x8000u, 0xFFFEu, 0xFFFFu}) {
        const auto data = PathProbe::payload(std::uint16_t(sequence));
        ASSERT_EQ(data.size(), PathProbe::kSize);
        const auto packet =
            IcmpPacket::echoRequest(0x1234, std::uint16_t(sequence), data.data(), data.size());
        // The checksum covers the sequence number, which differs in every probe, so it stays equal
        // only if the payload makes up for the difference. Routers that spread traffic by a hash
        // over these bytes then treat all probes of a trace alike.
        checksums.insert(std::uint16_t(packet[2] << 8 | packet[3]));
    }
    EXPECT_EQ(checksums.size(), 1u);
}

// All but the address is the same for each router, so hops built here differ by address alone.
TracedHop router(const char* address) {
    return TracedHop{TracedHop::Answer::TimeExceeded, QString::fromLatin1(address), 100, 11013};
}

TEST(TracedPath, QuietHopsLieBeforeTheLastAnswerAndChangesAreWhereRoutersDiffer) {
    TracedPath p;
    p.target = QStringLiteral("10.0.0.9");
    // A default-made hop is one that gave no answer. Hops are numbered from 1, so this quiet one
    // at index 1 is hop 2.
    p.hops = {router("10.1.0.1"), TracedHop{}, router("10.1.2.1")};
    EXPECT_EQ(p.lastAnswering(), 3);
    EXPECT_FALSE(p.quiet(1));
    EXPECT_TRUE(p.quiet(2));
    EXPECT_FALSE(p.quiet(3));
    EXPECT_FALSE(p.quiet(4)); // past the end: the path stops there
    EXPECT_EQ(p.address(3), QStringLiteral("10.1.2.1"));
    EXPECT_EQ(p.address(4), QString());

    TracedPath other = p;
    // Zero stands for no change, which is free for that use because hops count from 1.
    EXPECT_EQ(TracedPath::firstChange(p, other), 0);
    other.hops[1] = router("10.9.9.9"); // a quiet hop that now answers is no change
    EXPECT_EQ(TracedPath::firstChange(p, other), 0);
    // Index 2 is hop 3. Both paths have an answer there and the addresses differ, so this is the
    // first change, although hop 2 differs too.
    other.hops[2] = router("10.9.2.1");
    EXPECT_EQ(TracedPath::firstChange(p, other), 3);
}

// Runs one trace to the end.
std::optional<TracedPath> traceOnce(PathTracer& tracer, const QString& target) {
    // Stays empty if the trace does not end in time. The checks here are not fatal, so callers
    // must test the result before reading it.
    std::optional<TracedPath> path;
    EXPECT_EQ(tracer.trace(QHostAddress(target), [&](const TracedPath& p) { path = p; }),
              PathTracer::Start::Started);
    EXPECT_TRUE(QTest::qWaitFor([&] { return path.has_value(); }, 60000)) << "no end of trace";
    return path;
}

struct Case {
    Kind kind;
    bool v6;
};

// Found by GoogleTest through the argument's type, so a failing case is shown in words and not as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << kindName(c.kind) << (c.v6 ? " IPv6" : " IPv4");
}

class PathTracerNetns : public ::testing::TestWithParam<Case> {
protected:
    // The namespaces come first, since the router chain is built from inside them.
    void SetUp() override {
        NV_PREPARE_ICMP(GetParam().kind);
        QString err;
        chain = RouterChain::create(3, &err);
        ASSERT_TRUE(chain) << err.toStdString();
    }
    QString hop(int n) const {
        return GetParam().v6 ? RouterChain::hopAddress6(n) : RouterChain::hopAddress(n);
    }
    // The target sits one hop behind the last router: with 3 routers it is hop 4.
    QString target() const { return hop(chain->routers() + 1); }
    PathTracer::Limits fast() const {
        PathTracer::Limits l;
        // A hop that stays silent costs its whole timeout, and the tests with quiet or cut hops
        // wait for several.
        l.hopTimeoutMs = 500;
        return l;
    }
    std::unique_ptr<RouterChain> chain;
};

TEST_P(PathTracerNetns, ListsEveryRouterThenTheTarget) {
    PathTracer tracer(fast());
    const auto path = traceOnce(tracer, target());
    ASSERT_TRUE(path);
    ASSERT_TRUE(path->valid()) << path->error.toStdString();
    const auto family = GetParam().v6 ? IcmpService::Family::V6 : IcmpService::Family::V4;
    // Shows that the trace really ran on the socket kind under test, and not on the other one.
    EXPECT_EQ(tracer.socketKind(family), GetParam().kind);
    ASSERT_EQ(path->hops.size(), 4u);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(path->address(n), hop(n)) << "hop " << n;
        EXPECT_EQ(path->hops[std::size_t(n - 1)].answer, TracedHop::Answer::TimeExceeded);
    }
    EXPECT_EQ(path->address(4), target());
    EXPECT_TRUE(path->reached);
    EXPECT_EQ(tracer.inFlight(), 0u);
}

TEST_P(PathTracerNetns, AHopThatKeepsItsTimeExceededIsQuiet) {
    ASSERT_TRUE(chain->silenceTimeExceeded(2)) << chain->lastError().toStdString();
    PathTracer tracer(fast());
    const auto path = traceOnce(tracer, target());
    ASSERT_TRUE(path && path->valid());
    EXPECT_TRUE(path->reached);
    // The silent router keeps its place in the list; were it left out, the router at hop 3 would
    // move up to 2.
    EXPECT_TRUE(path->quiet(2));
    EXPECT_EQ(path->address(1), hop(1));
    EXPECT_EQ(path->address(3), hop(3));
}

TEST_P(PathTracerNetns, ACutLinkEndsThePathAtTheHopBeforeIt) {
    ASSERT_TRUE(chain->cutBefore(3)) << chain->lastError().toStdString();
    PathTracer tracer(fast());
    const auto path = traceOnce(tracer, target());
    ASSERT_TRUE(path && path->valid());
    EXPECT_FALSE(path->reached);
    // The unanswered probes past the cut do not count: hop 2 is the last to answer, though the
    // trace tried further.
    EXPECT_EQ(path->lastAnswering(), 2);
    EXPECT_EQ(path->address(2), hop(2));

    ASSERT_TRUE(chain->restoreBefore(3)) << chain->lastError().toStdString();
    // The same tracer takes the same target again, which works only if the ended trace no longer
    // counts as running.
    const auto again = traceOnce(tracer, target());
    ASSERT_TRUE(again && again->valid());
    EXPECT_TRUE(again->reached);
    EXPECT_EQ(again->lastAnswering(), 4);
}

INSTANTIATE_TEST_SUITE_P(Sockets, PathTracerNetns,
                         ::testing::Values(Case{Kind::Ping, false}, Case{Kind::Raw, false},
                                           Case{Kind::Ping, true}, Case{Kind::Raw, true}),
                         [](const auto& info) {
                             // Both parts are needed: test names must be unique, and the kind
                             // alone would give Ping and Raw twice.
                             return std::string(kindName(info.param.kind)) +
                                    (info.param.v6 ? "Ipv6" : "Ipv4");
                         });

// The first hop's neighbour never answers: our own stack says the host is unreachable, from
// our own address, which names no router.
class PathTracerFirstHop : public ::testing::TestWithParam<Kind> {};

TEST_P(PathTracerFirstHop, AnErrorOfOurOwnStackNamesNoHop) {
    NV_PREPARE_ICMP(GetParam());
    QString err;
    auto chain = RouterChain::create(1, &err);
    ASSERT_TRUE(chain) << err.toStdString();
    // Splits at every space, so no single argument of a command may contain one.
    const auto sh = [&](const QString& command) { return chain->run({}, command.split(u' ')); };
    // With one solicitation and 100 ms to wait for it, the kernel gives up on the neighbour
    // quickly. Its usual three tries a second apart would outlast the hop timeout below, and the
    // trace would see silence in place of the error this test is about.
    ASSERT_TRUE(sh(QStringLiteral("sysctl -qw net.ipv4.neigh.nvc0.mcast_solicit=1")) &&
                sh(QStringLiteral("sysctl -qw net.ipv4.neigh.nvc0.retrans_time_ms=100")) &&
                sh(QStringLiteral("ip route add 10.202.99.9/32 via 10.202.0.77 dev nvc0")))
        << chain->lastError().toStdString();
    PathTracer::Limits limits;
    limits.hopTimeoutMs = 1500;
    PathTracer tracer(limits);
    const auto path = traceOnce(tracer, QStringLiteral("10.202.99.9"));
    ASSERT_TRUE(path && path->valid());
    // Zero means that no hop answered: the error did arrive from an address, but that address is
    // our own.
    EXPECT_EQ(path->lastAnswering(), 0) << path->address(path->lastAnswering()).toStdString();
    EXPECT_FALSE(path->reached);
}

INSTANTIATE_TEST_SUITE_P(Sockets, PathTracerFirstHop, ::testing::Values(Kind::Ping, Kind::Raw),
                         [](const auto& info) { return std::string(kindName(info.param)); });

TEST(PathTracerLimits, OneTraceAtATimePerTargetAndACapOnTraces) {
    NV_PREPARE_ICMP(Kind::Ping);
    PathTracer::Limits limits;
    // Two slots let the refusals be told apart: the repeated target is refused as Busy while one
    // slot is still free, and the third target as Full once both are taken.
    limits.maxTraces = 2;
    limits.hopTimeoutMs = 200;
    PathTracer tracer(limits);
    int ended = 0;
    const auto count = [&](const TracedPath&) { ++ended; };
    EXPECT_EQ(tracer.trace(QHostAddress(QStringLiteral("127.0.0.1")), count),
              PathTracer::Start::Started);
    EXPECT_EQ(tracer.trace(QHostAddress(QStringLiteral("127.0.0.1")), count),
              PathTracer::Start::Busy);
    EXPECT_EQ(tracer.trace(QHostAddress(QStringLiteral("127.0.0.2")), count),
              PathTracer::Start::Started);
    EXPECT_EQ(tracer.trace(QHostAddress(QStringLiteral("127.0.0.3")), count),
              PathTracer::Start::Full);
    EXPECT_EQ(ended, 0); // never from inside the call
    // Only the two started traces report; a refused call is answered by its return value alone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 30000));
    EXPECT_EQ(tracer.inFlight(), 0u);
    tracer.trace(QHostAddress(QStringLiteral("127.0.0.1")), count);
    tracer.cancelAll();
    // Checked without running the event loop in between: cancelling frees the slots at once.
    EXPECT_EQ(tracer.inFlight(), 0u);
}

} // namespace
