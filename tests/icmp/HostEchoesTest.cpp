// Echoes to many hosts at once through HostEchoes, inside the test's own namespaces.

#include "icmp/HostEchoes.h"
#include "IcmpTestSupport.h"
#include "icmp/IpStatus.h"

#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <map>
#include <thread>

using namespace icmptest;

namespace {

// Every outcome by echo number, and how many came for each.
struct Outcomes {
    std::map<std::uint64_t, HostEchoes::Result> results;
    // Counted apart from results, because a second outcome for the same echo would overwrite the
    // first there and go unseen.
    std::map<std::uint64_t, int> calls;
    // Set by a test around its send calls; recorder copies it into calledInsideSend, which stays
    // true once set.
    bool insideSend = false;
    bool calledInsideSend = false;

    // Takes the address of the id, not its value: the callback is built before send returns the
    // number it is filed under. The id must therefore stay at the same address until the callback
    // has run, and a callback from inside send would be filed under the old value.
    HostEchoes::Done recorder(std::uint64_t* idOut) {
        return [this, idOut](const HostEchoes::Result& r) {
            calledInsideSend = calledInsideSend || insideSend;
            results[*idOut] = r;
            ++calls[*idOut];
        };
    }
};

// Expects instead of asserting, since a fatal assertion cannot return from a function with a
// result; each caller asserts the pointer itself.
std::unique_ptr<HostEchoes> openEchoes() {
    QString reason, remedy;
    auto echoes = HostEchoes::open(&reason, &remedy);
    EXPECT_TRUE(echoes) << reason.toStdString() << " " << remedy.toStdString();
    return echoes;
}

class HostEchoesTest : public ::testing::TestWithParam<Kind> {};

TEST_P(HostEchoesTest, ManyLoopbackHostsAnswerAtOnce) {
    NV_PREPARE_ICMP(GetParam());
    auto echoes = openEchoes();
    ASSERT_TRUE(echoes);
    Outcomes out;
    constexpr int kHosts = 50;
    // Sized in full before the first send: the recorders keep pointers to the elements, and a
    // growing vector would move them.
    std::vector<std::uint64_t> ids(kHosts);
    out.insideSend = true;
    for (int i = 0; i < kHosts; ++i)
        ids[std::size_t(i)] = echoes->send(QStringLiteral("127.0.0.%1").arg(i + 1), 3000,
                                           out.recorder(&ids[std::size_t(i)]));
    out.insideSend = false;
    // Waits for distinct ids, so a repeated outcome for one host cannot stand in for a missing
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.results.size() == kHosts; }, 10000));
    EXPECT_FALSE(out.calledInsideSend);
    for (int i = 0; i < kHosts; ++i) {
        const auto id = ids[std::size_t(i)];
        const QString host = QStringLiteral("127.0.0.%1").arg(i + 1);
        const HostEchoes::Result& r = out.results[id];
        EXPECT_EQ(out.calls[id], 1);
        EXPECT_TRUE(r.replied) << host.toStdString() << " " << r.error.toStdString();
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.address, host);
        EXPECT_EQ(r.replyFrom, host);
        EXPECT_TRUE(r.error.isEmpty());
        EXPECT_GE(r.roundTripUs, 0);
        // The 3000 ms timeout in microseconds.
        EXPECT_LT(r.roundTripUs, 3'000'000);
        // The TTL is compared on the raw socket only. Loopback crosses no router, so the default
        // of 64 arrives undiminished.
        if (GetParam() == Kind::Raw) {
            EXPECT_EQ(r.ttl, 64);
        }
    }
}

TEST_P(HostEchoesTest, CancelledEchoesNeverEnd) {
    NV_PREPARE_ICMP(GetParam());
    auto echoes = openEchoes();
    ASSERT_TRUE(echoes);
    Outcomes out;
    std::uint64_t a = 0, b = 0, c = 0;
    a = echoes->send(QStringLiteral("127.0.0.1"), 3000, out.recorder(&a));
    b = echoes->send(QStringLiteral("127.0.0.2"), 3000, out.recorder(&b));
    c = echoes->send(QStringLiteral("127.0.0.3"), 3000, out.recorder(&c));
    echoes->cancel(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.results.size() == 2; }, 10000));
    QTest::qWait(100); // a cancelled echo's reply has come by now; it must end nothing
    // Asked with count, because operator[] would insert the very entry that must be absent.
    EXPECT_EQ(out.results.count(b), 0u);
    EXPECT_EQ(out.calls[a], 1);
    EXPECT_EQ(out.calls[c], 1);

    // The map already holds the outcomes of a and c, so this echo is judged by its own id and not
    // by the map's size.
    std::uint64_t d = 0;
    d = echoes->send(QStringLiteral("127.0.0.1"), 3000, out.recorder(&d));
    echoes->cancelAll();
    QTest::qWait(100);
    EXPECT_EQ(out.calls.count(d), 0u);
}

TEST_P(HostEchoesTest, UnusableHostsEndLaterWithAReason) {
    NV_PREPARE_ICMP(GetParam());
    auto echoes = openEchoes();
    ASSERT_TRUE(echoes);
    Outcomes out;
    std::uint64_t id = 0;
    out.insideSend = true;
    // The line break in the name is there for the last check: the error text must not carry it on.
    id = echoes->send(QStringLiteral("bad host\nname"), 1000, out.recorder(&id));
    out.insideSend = false;
    // The failure is delivered by the event loop like any other outcome, so callers need not
    // handle a callback during send.
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.results.size() == 1; }, 5000));
    EXPECT_FALSE(out.calledInsideSend);
    const HostEchoes::Result& r = out.results[id];
    EXPECT_FALSE(r.replied);
    EXPECT_EQ(r.status, IpStatus::BadDestination);
    EXPECT_TRUE(r.address.isEmpty());
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_FALSE(r.error.contains(u'\n'));
}

// The loop held past every deadline (a page rendered, a stall): the replies came in time by the
// kernel's receive stamps and wait in the socket, so they count as replies, not losses.
TEST_P(HostEchoesTest, RepliesWaitingBehindAHeldLoopCountAtTheirDeadline) {
    NV_PREPARE_ICMP(GetParam());
    auto echoes = openEchoes();
    ASSERT_TRUE(echoes);
    Outcomes out;
    constexpr int kHosts = 20;
    std::vector<std::uint64_t> ids(kHosts);
    for (int i = 0; i < kHosts; ++i)
        ids[std::size_t(i)] = echoes->send(QStringLiteral("127.0.0.%1").arg(i + 1), 100,
                                           out.recorder(&ids[std::size_t(i)]));
    // Sleeping runs no Qt events, so after 300 ms the 100 ms deadlines and the unread replies are
    // all pending together. Whichever the loop takes up first, the outcome must be a reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the held loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.results.size() == kHosts; }, 10000));
    for (const auto& [id, r] : out.results)
        EXPECT_TRUE(r.replied) << r.error.toStdString();
}

// A reply after the echo was judged still reaches whoever listens for it within the window.
TEST_P(HostEchoesTest, AReplyAfterTheDeadlineReachesTheLateWindow) {
    NV_PREPARE_ICMP(GetParam());
    auto echoes = openEchoes();
    ASSERT_TRUE(echoes);
    Outcomes out;
    std::uint64_t id = 0;
    std::vector<std::int64_t> late;
    // With a timeout of 0 the echo is judged lost before its reply is handled, while the 1000 ms
    // window still lets that reply through to the second callback.
    id = echoes->send(QStringLiteral("127.0.0.1"), 0, out.recorder(&id), 1000,
                      [&](std::int64_t us) { late.push_back(us); });
    // Waits for both callbacks, as the verdict and the late reply are told separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !out.results.empty() && !late.empty(); }, 5000));
    EXPECT_FALSE(out.results[id].replied);
    EXPECT_EQ(out.results[id].status, IpStatus::ReqTimedOut);
    EXPECT_EQ(late.size(), 1u);
    EXPECT_GT(late.front(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothSockets, HostEchoesTest, ::testing::Values(Kind::Ping, Kind::Raw),
                         [](const auto& info) { return std::string(kindName(info.param)); });

} // namespace
