// Host names through HostEchoes, answered by a name server of the test's own.

#include "IcmpTestSupport.h"
#include "fixtures/DnsmasqServer.h"
#include "fixtures/Ipv6Topology.h"
#include "icmp/HostEchoes.h"
#include "icmp/IpStatus.h"
#include "platform/HostLookup.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace icmptest;
using nvtest::Ipv6Topology;
using nvtest::NetnsTopology;

namespace {

// Turns the callback interface of send() into a blocking call: the event loop runs until the
// result arrives, so replies, timers and lookups go on meanwhile. If no result comes, the test is
// marked failed without being stopped and the return is empty, which is why callers assert on the
// optional before reading it.
std::optional<HostEchoes::Result> echo(HostEchoes& echoes, const QString& host, int timeoutMs) {
    std::optional<HostEchoes::Result> result;
    echoes.send(host, timeoutMs, [&](const HostEchoes::Result& r) { result = r; });
    // The extra 15 s is slack for a slow machine, not part of the echo's own limit: an echo sent
    // with 300 ms is waited for up to 15300 ms.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs + 15000))
        ADD_FAILURE() << "no end for " << host.toStdString();
    return result;
}

// Namespaces with IPv4 and IPv6 links (the resolver asks for a family only when a link of it
// exists), a name server, and an engine.
class HostEchoesNameTest : public ::testing::Test {
protected:
    // Each step builds on the one before: the IPv6 links go onto the namespaces just created, and
    // the name server and the engine start once both families are there. A failed assertion here
    // keeps the test body from running, so the bodies use the three pointers unchecked.
    void SetUp() override {
        NV_PREPARE_ICMP(Kind::Ping);
        QString err;
        net = NetnsTopology::create(&err);
        ASSERT_TRUE(net) << err.toStdString();
        ASSERT_TRUE(Ipv6Topology::add(*net, &err)) << err.toStdString();
        // One "address name" pair per line. Only both.nv.test has an address of each family, so it
        // alone shows which family is preferred; six.nv.test and four.nv.test have one each. The
        // latter points at the router, so its result can't be mistaken for the target's.
        const QByteArray records =
            (NetnsTopology::targetAddress() + " both.nv.test\n" + Ipv6Topology::targetAddress() +
             " both.nv.test\n" + Ipv6Topology::targetAddress() + " six.nv.test\n" +
             NetnsTopology::routerAddress() + " four.nv.test\n")
                .toLatin1();
        dns = nvtest::DnsmasqServer::start(records, &err);
        ASSERT_TRUE(dns) << err.toStdString();
        QString reason, remedy;
        echoes = HostEchoes::open(&reason, &remedy);
        ASSERT_TRUE(echoes) << reason.toStdString();
    }

    // Members are destroyed in reverse order: the engine goes first, then the name server, and the
    // namespaces last.
    std::unique_ptr<NetnsTopology> net;
    std::unique_ptr<nvtest::DnsmasqServer> dns;
    std::unique_ptr<HostEchoes> echoes;
};

TEST_F(HostEchoesNameTest, NamesGoToTheirFirstIpv4AddressElseTheirFirstIpv6) {
    // The second row repeats the first in capitals: the case of a name must not change where it
    // goes.
    const struct {
        const char* name;
        QString address;
    } cases[] = {
        {"both.nv.test", NetnsTopology::targetAddress()},
        {"BOTH.nv.test", NetnsTopology::targetAddress()},
        {"six.nv.test", Ipv6Topology::targetAddress()},
        {"four.nv.test", NetnsTopology::routerAddress()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = echo(*echoes, QString::fromLatin1(c.name), 3000);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->replied) << r->error.toStdString();
        EXPECT_EQ(r->address, c.address);
        EXPECT_EQ(r->replyFrom, c.address);
    }
    // Kept: the next echo needs no lookup.
    std::optional<HostEchoes::Result> again;
    // Sent directly rather than through echo(), because the lookup count has to be read before the
    // event loop runs. After echo() a lookup could have started and ended unnoticed.
    echoes->send(QStringLiteral("six.nv.test"), 3000,
                 [&](const HostEchoes::Result& r) { again = r; });
    EXPECT_EQ(HostLookup::running(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.has_value(); }, 5000));
    EXPECT_TRUE(again->replied);
}

TEST_F(HostEchoesNameTest, AnUnknownNameResolvesOnceItsRecordIsAdded) {
    // No wait after a failure. With a back-off, the second echo could end with the first one's
    // kept failure instead of asking the server again.
    echoes->setNameBackOff(0, 0);
    const auto unknown = echo(*echoes, QStringLiteral("later.nv.test"), 3000);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->replied);
    // A name that can't be resolved ends as a bad destination with an empty address, unlike a
    // timeout, where the address is known.
    EXPECT_EQ(unknown->status, IpStatus::BadDestination);
    EXPECT_TRUE(unknown->address.isEmpty());
    EXPECT_EQ(unknown->error, QStringLiteral("cannot resolve later.nv.test: Host not found"));

    ASSERT_TRUE(dns->setRecords((Ipv6Topology::routerAddress() + " later.nv.test\n").toLatin1()))
        << dns->lastError().toStdString();
    const auto known = echo(*echoes, QStringLiteral("later.nv.test"), 3000);
    ASSERT_TRUE(known);
    EXPECT_TRUE(known->replied) << known->error.toStdString();
    EXPECT_EQ(known->address, Ipv6Topology::routerAddress());
}

TEST_F(HostEchoesNameTest, AFailedEchoHasTheNameLookedUpAgain) {
    ASSERT_TRUE(echo(*echoes, QStringLiteral("four.nv.test"), 3000)->replied);
    // Answered, so kept: no lookup.
    echoes->send(QStringLiteral("four.nv.test"), 3000, {});
    EXPECT_EQ(HostLookup::running(), 0);
    // Drops the echo just sent, whose result nobody needs, before the router stops answering.
    echoes->cancelAll();

    // The router's kernel now ignores IPv4 echo requests while the name keeps its record, so the
    // next echo fails by timeout and not by resolution.
    ASSERT_TRUE(
        net->run(net->routerNamespace(), {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                                          QStringLiteral("net.ipv4.icmp_echo_ignore_all=1")}));
    const auto lost = echo(*echoes, QStringLiteral("four.nv.test"), 300);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->status, IpStatus::ReqTimedOut);
    EXPECT_EQ(lost->address, NetnsTopology::routerAddress());
    // Failed, so the next echo waits for a fresh lookup.
    std::optional<HostEchoes::Result> next;
    echoes->send(QStringLiteral("four.nv.test"), 3000,
                 [&](const HostEchoes::Result& r) { next = r; });
    EXPECT_EQ(HostLookup::running(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.has_value(); }, 10000));
    // Only the address is checked: the router still ignores echoes, so this one times out as well.
    EXPECT_EQ(next->address, NetnsTopology::routerAddress());
}

TEST_F(HostEchoesNameTest, AnAddressIsLookedUpAgainOnceItIsOld) {
    echoes->setNameLifetime(300);
    ASSERT_TRUE(echo(*echoes, QStringLiteral("four.nv.test"), 3000)->replied);
    echoes->send(QStringLiteral("four.nv.test"), 3000, {});
    EXPECT_EQ(HostLookup::running(), 0); // still young
    QElapsedTimer old;
    // Started after the first echo has been answered, so 350 ms on this clock is past the 300 ms
    // lifetime counted from that lookup.
    old.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return echoes->pending() == 0; }, 5000));
    // Waits only for what is left: if the pending echo took 20 ms, 330 ms remain; if it took over
    // 350 ms, nothing does.
    QTest::qWait(int(std::max<qint64>(0, 350 - old.elapsed())));
    std::optional<HostEchoes::Result> r;
    echoes->send(QStringLiteral("four.nv.test"), 3000, [&](const HostEchoes::Result& x) { r = x; });
    EXPECT_EQ(HostLookup::running(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.has_value(); }, 10000));
    EXPECT_TRUE(r->replied);
}

TEST_F(HostEchoesNameTest, ASilentNameServerEndsTheEchoAtItsTime) {
    // A server that takes every question and answers none.
    QUdpSocket silent;
    // The socket is bound but never read. Without it the port would be closed, and the resolver
    // could be told so at once instead of waiting.
    ASSERT_TRUE(silent.bind(QHostAddress(QStringLiteral("127.0.0.2")), 53));
    QString err;
    // One server, one attempt of 2 s: long enough to outlast the 300 ms echo, short enough for the
    // lookup to fail within the 20 s wait below.
    ASSERT_TRUE(nvtest::overrideResolverConfig(
        "nameserver 127.0.0.2\noptions timeout:2 attempts:1\n", &err))
        << err.toStdString();
    QElapsedTimer t;
    t.start();
    const auto r = echo(*echoes, QStringLiteral("slow.nv.test"), 300);
    ASSERT_TRUE(r);
    // The bound lies between the echo's 300 ms and the resolver's 2 s, so passing shows that the
    // echo ended by its own time and not by the lookup's.
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_EQ(r->status, IpStatus::BadDestination);
    EXPECT_EQ(r->error, QStringLiteral("cannot resolve slow.nv.test: no answer in time"));
    // The lookup outlived the echo: once it fails, that is the name's reason.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !echoes->nameProblem(QStringLiteral("slow.nv.test")).isEmpty(); }, 20000));
    EXPECT_EQ(echoes->nameProblem(QStringLiteral("slow.nv.test")),
              QStringLiteral("no answer in time"));
}

TEST_F(HostEchoesNameTest, UnusableNamesAreRefusedWithoutALookup) {
    // The suffix has 8 characters, so kMaxNameLength - 7 letters before it make a name exactly one
    // over the limit.
    const QString tooLong = QString(HostEchoes::kMaxNameLength - 7, u'a') + ".nv.test";
    ASSERT_EQ(tooLong.size(), HostEchoes::kMaxNameLength + 1);
    for (const QString& name :
         {tooLong, QStringLiteral("under_score.nv.test"), QStringLiteral("spa ce.nv.test"),
          QStringLiteral("bell\a.nv.test"), QStringLiteral("ünï.nv.test"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        std::optional<HostEchoes::Result> r;
        echoes->send(name, 1000, [&](const HostEchoes::Result& x) { r = x; });
        EXPECT_EQ(HostLookup::running(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.has_value(); }, 5000));
        EXPECT_EQ(r->status, IpStatus::BadDestination);
        EXPECT_TRUE(r->error.startsWith(QStringLiteral("Invalid host name: ")));
        // The control character of the bell name must not reach the error text.
        EXPECT_FALSE(r->error.contains(u'\a'));
    }
    // The longest usable name is looked up.
    const QString longest = tooLong.mid(1);
    const auto r = echo(*echoes, longest, 1000);
    ASSERT_TRUE(r);
    // The name has no record, so it fails either way; the prefix tells that it passed the name
    // check and got as far as the lookup.
    EXPECT_TRUE(r->error.startsWith(QStringLiteral("cannot resolve "))) << r->error.toStdString();
}

TEST_F(HostEchoesNameTest, AFailedLookupEndsTheNextEchoesAtOnceWithItsReason) {
    // A minute's back-off outlasts the test, so a second lookup of the failed name would be an
    // error.
    echoes->setNameBackOff(60000, 60000);
    QSignalSpy lookups(echoes.get(), &HostEchoes::nameLookupStarted);
    const auto first = echo(*echoes, QStringLiteral("never.nv.test"), 3000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, IpStatus::BadDestination);
    EXPECT_EQ(first->error, QStringLiteral("cannot resolve never.nv.test: Host not found"));
    EXPECT_EQ(echoes->nameProblem(QStringLiteral("NEVER.nv.test")),
              QStringLiteral("Host not found"));
    EXPECT_EQ(echoes->nameProblem(QStringLiteral("other.nv.test")), QString());
    ASSERT_EQ(lookups.count(), 1);

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        std::optional<HostEchoes::Result> r;
        // A third spelling of the same name: the kept failure is found regardless of case, while
        // the error text below repeats the spelling given here.
        echoes->send(QStringLiteral("Never.nv.test"), 3000,
                     [&](const HostEchoes::Result& x) { r = x; });
        EXPECT_FALSE(r); // never from inside send()
        EXPECT_EQ(HostLookup::running(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.has_value(); }, 5000));
        EXPECT_EQ(r->status, IpStatus::BadDestination);
        EXPECT_EQ(r->error, QStringLiteral("cannot resolve Never.nv.test: Host not found"));
        EXPECT_TRUE(r->address.isEmpty());
    }
    EXPECT_EQ(lookups.count(), 1);
    // A name that resolves has no problem to show.
    ASSERT_TRUE(echo(*echoes, QStringLiteral("four.nv.test"), 3000)->replied);
    EXPECT_EQ(echoes->nameProblem(QStringLiteral("four.nv.test")), QString());
}

TEST_F(HostEchoesNameTest, LookupsOfAFailingNameComeAtDoublingIntervalsUntilItResolves) {
    // The expected waits between the seven lookups are 40, 80, 160, 320, 320 and 320 ms.
    constexpr int kFirstMs = 40, kLongestMs = 320;
    echoes->setNameBackOff(kFirstMs, kLongestMs);
    QElapsedTimer clock;
    clock.start();
    // Whole milliseconds could hide a gap that is slightly short: 0.6 to 40.1 ms would read as 40
    // though only 39.5 passed.
    std::vector<qint64> starts; // ns since clock's start
    QObject::connect(echoes.get(), &HostEchoes::nameLookupStarted,
                     [&](const QString&) { starts.push_back(clock.nsecsElapsed()); });
    // Echoes far more often than the back-off lets lookups happen, as the fast mode sends them.
    int replied = 0;
    QTimer driver;
    // About eight echoes fall into even the shortest wait of 40 ms. The timer keeps firing during
    // each qWaitFor below, up to the end of the test.
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        echoes->send(QStringLiteral("flaky.nv.test"), 1000,
                     [&](const HostEchoes::Result& r) { replied += r.replied ? 1 : 0; });
    });
    driver.start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return starts.size() >= 7; }, 30000));
    for (std::size_t i = 1; i < 7; ++i) {
        SCOPED_TRACE(i);
        const qint64 waitMs = std::min(kFirstMs << (i - 1), kLongestMs);
        // Only a lower bound is checked, since a busy machine can delay a lookup but must not
        // bring it forward.
        EXPECT_GE(starts[i] - starts[i - 1], waitMs * 1000000);
    }
    // Past any number of failures the wait stays at its longest: lookups keep coming.
    echoes->setNameBackOff(1, 4);
    // Forty more failures would carry an uncapped doubling from 1 ms far beyond 32 bits; capped at
    // 4 ms, the lookups arrive quickly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts.size() >= 7 + 40; }, 30000));
    EXPECT_EQ(replied, 0);

    ASSERT_TRUE(dns->setRecords((NetnsTopology::routerAddress() + " flaky.nv.test\n").toLatin1()))
        << dns->lastError().toStdString();
    // Nothing is reset by hand: the echoes still being sent must lead to a lookup that finds the
    // new record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return replied > 0; }, 10000));
    EXPECT_EQ(echoes->nameProblem(QStringLiteral("flaky.nv.test")), QString());
    // Resolved and answered: kept, no more lookups.
    const std::size_t lookups = starts.size();
    const int before = replied;
    // Five more replies give an unwanted lookup the chance to show up in the count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return replied >= before + 5; }, 10000));
    EXPECT_EQ(starts.size(), lookups);
}

} // namespace
