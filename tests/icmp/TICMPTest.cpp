// The echo engine on loopback, inside the test's own namespaces, with both socket kinds.

#include "icmp/TICMP.h"
#include "IcmpTestSupport.h"
#include "icmp/IcmpTexts.h"
#include "icmp/IpStatus.h"
#include "icmp/TICMPException.h"
#include "platform/ErrorReport.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

using namespace icmptest;

namespace {

// Builds the payload an echo of this size should carry: the Identification text cut to the size,
// then spaces up to it. Both the replaced range and the inserted piece are min(size, text length)
// long, so the string keeps exactly the requested length, down to an empty string for size 0.
std::string expectedData(int size) {
    std::string data(std::size_t(size), ' ');
    const std::string id(IcmpTexts::Identification);
    data.replace(0, std::min(data.size(), id.size()), id.substr(0, std::size_t(size)));
    return data;
}

// Compares bytes, not fields, so a field added to IcmpEchoReply is covered without a change here.
// Padding bytes, if there are any, take part in the comparison too.
bool allZero(const IcmpEchoReply& r) {
    static const IcmpEchoReply zero{};
    return std::memcmp(&r, &zero, sizeof r) == 0;
}

// The parameter is the socket kind. The instantiation further down runs these tests once for
// Kind::Ping and once for Kind::Raw, so a test body may expect only what both kinds deliver, or
// must branch on GetParam().
class EngineTest : public ::testing::TestWithParam<Kind> {};

TEST_P(EngineTest, StartsWithTheDesignedValues) {
    // Has to come before the engine is built: the constructor opens the socket, and SocketKind()
    // already tells its kind on the next lines.
    NV_PREPARE_ICMP(GetParam());
    TICMP icmp;
    EXPECT_EQ(icmp.SocketKind(), GetParam());
    EXPECT_EQ(icmp.Size(), 56);
    EXPECT_EQ(icmp.Timeout(), 4000);
    EXPECT_EQ(icmp.TTL(), 64);
    EXPECT_EQ(icmp.Flags(), 0);
    EXPECT_EQ(icmp.LastError(), 0u);
    EXPECT_EQ(icmp.LastErrorText(), QStringLiteral("No error"));
    EXPECT_TRUE(icmp.TargetIP().isEmpty());
    EXPECT_TRUE(icmp.Address().isEmpty());
    EXPECT_FALSE(icmp.Resolved());
    EXPECT_TRUE(allZero(icmp.LastReply()));
}

TEST_P(EngineTest, LoopbackEchoesCarryTheIdentificationText) {
    NV_PREPARE_ICMP(GetParam());
    TICMP icmp;
    EventLog log;
    log.attach(icmp);
    // Opened before the first ping, so that the request is there to be read back. One next() per
    // ping keeps requests and loop passes in step.
    RequestCapture capture;
    ASSERT_TRUE(capture.ok());
    for (const char* target : {"127.0.0.1", "127.3.4.5"}) {
        // Size 0 sends the ICMP header alone, and 8192 still fits the default loopback MTU, so the
        // captured packet holds the complete payload.
        for (int size : {0, 10, 64, 8192}) {
            SCOPED_TRACE(std::string(target) + " size " + std::to_string(size));
            log.events.clear();
            icmp.SetAddress(QString::fromLatin1(target));
            icmp.SetSize(size);
            icmp.SetTimeout(3000);
            // The result 1 means an answered echo, and the reply event carries the same number.
            // ASSERT stops here on a failure, because the checks below read the reply.
            ASSERT_EQ(pingAndWait(icmp), 1);
            EXPECT_EQ(log.events, QStringList({"request", "reply:1"}));
            EXPECT_EQ(icmp.LastError(), 0u);
            EXPECT_EQ(icmp.LastErrorText(), QStringLiteral("No error"));
            EXPECT_EQ(icmp.TargetIP(), QString::fromLatin1(target));
            const IcmpEchoReply r = icmp.LastReply();
            EXPECT_EQ(r.Address, addr(target));
            EXPECT_EQ(r.Status, 0u);
            EXPECT_EQ(r.DataSize, size);
            EXPECT_LT(r.RoundTripTime, 3000u);
            // A raw IPv4 socket delivers the IP header with each packet and thus the reply's TTL;
            // a ping socket delivers the ICMP message alone. The value is therefore expected for
            // the raw kind only.
            if (GetParam() == Kind::Raw) {
                EXPECT_EQ(r.Options.Ttl, 64);
            }

            const auto request = capture.next(2000);
            // 28 bytes are the shortest possible echo request: 20 for an IPv4 header without
            // options and 8 for the ICMP header.
            ASSERT_GE(request.size(), 28u);
            // The low four bits of the first byte give the header length in 32-bit words. A first
            // byte of 0x45 means 5 * 4 = 20, so the payload starts at offset 28.
            const std::size_t ihl = std::size_t(request[0] & 0x0F) * 4;
            const std::string data(request.begin() + long(ihl) + 8, request.end());
            EXPECT_EQ(data, expectedData(size));
        }
    }
}

TEST_P(EngineTest, TtlAndFlagsAreSentModulo256) {
    NV_PREPARE_ICMP(GetParam());
    TICMP icmp;
    RequestCapture capture;
    ASSERT_TRUE(capture.ok());
    icmp.SetAddress(QStringLiteral("127.0.0.1"));
    icmp.SetTimeout(3000);
    // Traced modulo 256: TTL 300 goes out as 44 and -1 as 255; flags 258 become 2, which asks for
    // "don't fragment", and 256 becomes 0. TTL 1 still gets its answer, since loopback traffic
    // passes no router.
    const struct {
        int ttl, flags;
        std::uint8_t sentTtl;
        bool dontFragment;
    } cases[] = {{300, 258, 44, true}, {64, 0, 64, false}, {-1, 2, 255, true}, {1, 256, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("TTL " + std::to_string(c.ttl) + " flags " + std::to_string(c.flags));
        icmp.SetTTL(c.ttl);
        icmp.SetFlags(c.flags);
        EXPECT_EQ(icmp.TTL(), c.ttl); // kept as set
        ASSERT_EQ(pingAndWait(icmp), 1);
        const auto request = capture.next(2000);
        ASSERT_GE(request.size(), 20u);
        // In the IPv4 header byte 8 is the TTL, and bit 0x40 of byte 6 is "don't fragment".
        EXPECT_EQ(request[8], c.sentTtl);
        EXPECT_EQ((request[6] & 0x40) != 0, c.dontFragment);
    }
}

TEST_P(EngineTest, BadInputGetsAClearResult) {
    NV_PREPARE_ICMP(GetParam());
    TICMP icmp;
    EventLog log;
    log.attach(icmp);
    icmp.SetAddress(QStringLiteral("127.0.0.1"));
    // An IPv4 datagram holds at most 65535 bytes, and 65535 - 20 - 8 leaves 65507 for data, so
    // 65508 is the first size that cannot fit. 65636 is reduced to 100, while -1 is refused and
    // not wrapped to 65535. The rows share one engine, so a good row after a bad one also shows
    // that the engine recovers.
    const struct {
        const char* what;
        int size, ttl, timeout;
        int result;
        std::uint32_t error;
        int dataSize;
    } cases[] = {
        {"largest loopback echo", 65500, 64, 3000, 1, 0, 65500},
        {"bigger than any IPv4 datagram", 65508, 64, 3000, 0, IpStatus::PacketTooBig, 0},
        {"size sent modulo 65536", 65536 + 100, 64, 3000, 1, 0, 100},
        {"negative size", -1, 64, 3000, 0, IpStatus::BadReq, 0},
        {"TTL 0", 56, 0, 3000, 0, IpStatus::BadOption, 0},
        {"TTL 256 sends 0", 56, 256, 3000, 0, IpStatus::BadOption, 0},
        {"huge timeout", 56, 64, INT_MAX, 1, 0, 56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.events.clear();
        icmp.SetSize(c.size);
        icmp.SetTTL(c.ttl);
        icmp.SetTimeout(c.timeout);
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(pingAndWait(icmp), c.result);
        // The limit lies above the 3000 used by the ordinary rows. For the INT_MAX row it proves
        // that the reply ends the wait, not the timeout.
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_EQ(icmp.LastError(), c.error) << icmp.LastErrorText().toStdString();
        EXPECT_EQ(icmp.LastReply().DataSize, c.dataSize);
        // Every echo that had an address ends in exactly one reply event.
        EXPECT_EQ(log.events, QStringList({"request", QStringLiteral("reply:%1").arg(c.result)}));
    }
    // A negative or zero timeout waits for nothing: the reply either is there or is not.
    for (int timeout : {-5, 0, INT_MIN}) {
        icmp.SetSize(56);
        icmp.SetTTL(64);
        icmp.SetTimeout(timeout);
        QElapsedTimer t;
        t.start();
        const int result = pingAndWait(icmp);
        // Catches a negative timeout that is turned into a very long wait, for instance by a
        // conversion to an unsigned type.
        EXPECT_LT(t.elapsed(), 2000);
        // Either outcome is accepted, but result and error must agree: 1 goes with error 0, and 0
        // goes with ReqTimedOut.
        EXPECT_TRUE((result == 1 && icmp.LastError() == 0) ||
                    (result == 0 && icmp.LastError() == IpStatus::ReqTimedOut))
            << timeout;
    }
}

TEST_P(EngineTest, AddressesWithoutAnAddressAreNeverPinged) {
    NV_PREPARE_ICMP(GetParam());
    TICMP icmp;
    EventLog log;
    log.attach(icmp);
    const struct {
        const char* address;
        QStringList events;
    } cases[] = {
        {"255.255.255.255", {"display:Invalid host address"}},
        {"", {"display:Unable to resolve ", "display:Invalid host address"}},
        {"no such host!",
         {"display:Unable to resolve no such host!", "display:Invalid host address"}},
        {"1.2.3.4.5", {"display:Unable to resolve 1.2.3.4.5", "display:Invalid host address"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        log.events.clear();
        // Makes the next SetAddress a real change of text in each row, and shows that a good
        // address set before is not used in place of the bad one.
        icmp.SetAddress(QStringLiteral("127.0.0.1"));
        icmp.SetAddress(QString::fromLatin1(c.address));
        EXPECT_EQ(pingAndWait(icmp), 0);
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(icmp.LastError(), IpStatus::BadDestination);
        EXPECT_EQ(icmp.LastErrorText(), QStringLiteral("Bad Destination"));
    }
}

TEST_P(EngineTest, ResolvesOncePerChangeOfAddress) {
    NV_PREPARE_ICMP(GetParam());
    QString err;
    ASSERT_TRUE(nvtest::overrideHostsFile("127.0.0.5 nv-monitored\n", &err)) << err.toStdString();
    TICMP icmp;
    EventLog log;
    log.attach(icmp);
    icmp.SetTimeout(3000);
    icmp.SetAddress(QStringLiteral("nv-monitored"));
    ASSERT_EQ(pingAndWait(icmp), 1);
    EXPECT_EQ(icmp.TargetIP(), QStringLiteral("127.0.0.5"));
    EXPECT_EQ(icmp.TargetName(), QStringLiteral("nv-monitored"));
    EXPECT_EQ(icmp.LastReply().Address, addr("127.0.0.5"));

    // The same text again: no new resolution, although the name now means another address.
    ASSERT_TRUE(nvtest::overrideHostsFile("127.0.0.6 nv-monitored\n", &err)) << err.toStdString();
    icmp.SetAddress(QStringLiteral("nv-monitored"));
    ASSERT_EQ(pingAndWait(icmp), 1);
    EXPECT_EQ(icmp.TargetIP(), QStringLiteral("127.0.0.5"));

    // Another text, then the name again: resolved anew.
    icmp.SetAddress(QStringLiteral("127.0.0.7"));
    ASSERT_EQ(pingAndWait(icmp), 1);
    EXPECT_EQ(icmp.TargetIP(), QStringLiteral("127.0.0.7"));
    EXPECT_EQ(icmp.TargetName(), QStringLiteral("127.0.0.7"));
    icmp.SetAddress(QStringLiteral("nv-monitored"));
    ASSERT_EQ(pingAndWait(icmp), 1);
    EXPECT_EQ(icmp.TargetIP(), QStringLiteral("127.0.0.6"));

    // A failed resolution stays unresolved and keeps the earlier target texts; every echo
    // tries again, so the name works as soon as it can be resolved.
    ASSERT_TRUE(nvtest::overrideHostsFile("", &err)) << err.toStdString();
    icmp.SetAddress(QStringLiteral("nv-later"));
    // Cleared after SetAddress, so the two messages expected below must come from the ping itself.
    log.events.clear();
    EXPECT_EQ(pingAndWait(icmp), 0);
    EXPECT_EQ(log.events,
              QStringList({"display:Unable to resolve nv-later", "display:Invalid host address"}));
    EXPECT_EQ(icmp.LastError(), IpStatus::BadDestination);
    EXPECT_FALSE(icmp.Resolved());
    EXPECT_EQ(icmp.TargetIP(), QStringLiteral("127.0.0.6"));
    // SetAddress is not called again after this: the ping alone has to notice that the address is
    // still unresolved and look it up once more.
    ASSERT_TRUE(nvtest::overrideHostsFile("127.0.0.8 nv-later\n", &err)) << err.toStdString();
    EXPECT_EQ(pingAndWait(icmp), 1);
    EXPECT_EQ(icmp.TargetIP(), QStringLiteral("127.0.0.8"));
}

TEST_P(EngineTest, LeadingZerosAreDecimal) {
    NV_PREPARE_ICMP(GetParam());
    TICMP icmp;
    icmp.SetTimeout(3000);
    // Read as octal, as the classic C parsers do, 010 and 011 would be 8 and 9, giving 127.0.8.9.
    // That address answers on loopback as well, so only the two address checks below can tell the
    // readings apart.
    icmp.SetAddress(QStringLiteral("127.000.010.011"));
    ASSERT_EQ(pingAndWait(icmp), 1);
    EXPECT_EQ(icmp.TargetIP(), QStringLiteral("127.0.10.11"));
    EXPECT_EQ(icmp.LastReply().Address, addr("127.0.10.11"));
}

// The reply event comes from the event loop, so a handler's exception goes where every event
// handler's goes: to the application's error report.
TEST_P(EngineTest, HandlerExceptionsGoToTheErrorReport) {
    NV_PREPARE_ICMP(GetParam());
    QStringList reported;
    ErrorReport::setReporter([&](const QString& text) { reported << text; });
    // The reporter writes to the local list, so it has to be removed on any way out of the test, a
    // failed ASSERT included. Being declared before the engine, the guard runs after the engine is
    // gone and before the list is.
    const auto restore = qScopeGuard([] { ErrorReport::setReporter(nullptr); });
    TICMP icmp;
    icmp.SetAddress(QStringLiteral("127.0.0.1"));
    icmp.OnEchoReply = [](TICMP*, int) { throw std::runtime_error("handler failed"); };
    // The handler throws, yet the ping still counts as answered: the exception does not change the
    // result.
    EXPECT_EQ(pingAndWait(icmp), 1);
    EXPECT_EQ(reported, QStringList{"handler failed"});
    icmp.OnEchoReply = nullptr;
    EXPECT_EQ(pingAndWait(icmp), 1); // and the engine goes on working
}

// The last argument names each instance after its socket kind in place of an index; GoogleTest
// requires these names to be unique.
INSTANTIATE_TEST_SUITE_P(Sockets, EngineTest, ::testing::Values(Kind::Ping, Kind::Raw),
                         [](const auto& info) { return std::string(kindName(info.param)); });

TEST(EngineCreation, TellsWhyNoSocketOpensAndWhatToDo) {
    NV_PREPARE_ICMP(Kind::Raw); // ping sockets forbidden here
    ASSERT_TRUE(setNetRawEffective(false));
    // Gives the capability back however the test ends, including the return inside FAIL(). Tests
    // that run later in this process need it for their raw sockets.
    struct Restore {
        ~Restore() { setNetRawEffective(true); }
    } restore;
    try {
        TICMP icmp;
        FAIL() << "created without any ICMP socket";
    } catch (const TICMPException& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Unable to get ping handle", 0), 0u) << text;
        // The two refusals differ on Linux: a group outside the permitted range gets EACCES for a
        // ping socket, and a missing capability gets EPERM for a raw one. Finding both texts shows
        // that both kinds were tried.
        EXPECT_NE(text.find("ping socket: Permission denied"), std::string::npos) << text;
        EXPECT_NE(text.find("raw socket: Operation not permitted"), std::string::npos) << text;
        EXPECT_NE(text.find("net.ipv4.ping_group_range"), std::string::npos) << text;
        EXPECT_NE(text.find("CAP_NET_RAW"), std::string::npos) << text;
    }
}

TEST(EngineCreation, OutOfFileDescriptorsNamesTheLimit) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks open files too; with none left they report themselves.
    GTEST_SKIP() << "needs file descriptors the sanitizers also need";
#endif
    NV_PREPARE_ICMP(Kind::Ping);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Only the soft limit is lowered. Descriptors already open keep working, new ones fail with
    // EMFILE, and the soft limit can be raised again without privileges as long as the hard limit
    // stays.
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    // Kept outside the try block so that the checks can wait until the limit is restored; an
    // ASSERT before that point would return with no descriptors left for the tests that follow. If
    // nothing is thrown, the text stays empty and the first check fails.
    std::string text;
    try {
        TICMP icmp;
    } catch (const TICMPException& e) {
        text = e.what();
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(text.rfind("Unable to get ping handle", 0), 0u) << text;
    EXPECT_NE(text.find("ping socket: Too many open files; raw socket: Too many open files"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ulimit -n"), std::string::npos) << text;
    EXPECT_EQ(text.find("CAP_NET_RAW"), std::string::npos) << text; // not the remedy here
}

} // namespace
