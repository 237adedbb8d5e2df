// The ping component: settings and event forwarding, and its name lookups.

#include "icmp/TPing.h"
#include "IcmpTestSupport.h"
#include "icmp/IcmpTexts.h"
#include "platform/WinsockErrors.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariant>
#include <cstring>
#include <gtest/gtest.h>

using namespace icmptest;

namespace {

// The two lists grow together, one entry per event. The address is read inside the handler, which
// shows that LookupIP is already set when the event fires. The handler keeps pointers to the log
// and to the component, so neither may be gone when an event arrives.
struct LookupLog {
    QList<int> errors;
    QList<QString> ips; // LookupIP as seen by each event
    void attach(TPing& ping) {
        ping.OnDnsLookupDone = [this, &ping](QObject* sender, std::uint16_t error) {
            EXPECT_EQ(sender, &ping);
            errors << error;
            ips << ping.LookupIP();
        };
    }
};

using testfs::waitFor;

// Runs the event loop for the full time, whatever happens, to show that nothing more arrives;
// waitFor is the one to use when an event is expected. processEvents returns early when nothing is
// pending, hence the loop around it.
void drainEvents(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class PingTest : public ::testing::Test {
protected:
    // The order matters: sockets and hosts file are prepared before the component creates its
    // engine. A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use
    // the pointer without checking it.
    void SetUp() override {
        NV_PREPARE_ICMP(Kind::Ping);
        QString err;
        ASSERT_TRUE(nvtest::overrideHostsFile("127.0.0.1 localhost\n127.0.0.9 nv-host\n", &err))
            << err.toStdString();
        ping = std::make_unique<TPing>();
    }
    std::unique_ptr<TPing> ping;
};

TEST_F(PingTest, StartsWithTheEngineValues) {
    EXPECT_EQ(ping->Size(), 56);
    EXPECT_EQ(ping->Timeout(), 4000);
    EXPECT_EQ(ping->TTL(), 64);
    EXPECT_EQ(ping->Flags(), 0);
    EXPECT_EQ(ping->Tag(), 0);
    EXPECT_TRUE(ping->Address().isEmpty());
    EXPECT_TRUE(ping->TargetIP().isEmpty());
    EXPECT_EQ(ping->LastErrorText(), QStringLiteral("No error"));
    const IcmpEchoReply r = ping->LastReply();
    const IcmpEchoReply zero{};
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
}

// Setting goes by property name and reading through the engine's getters. Qt accepts an undeclared
// name as a dynamic property, so reading back with property() alone would not prove that a value
// reached the engine. TTL 300 must arrive unreduced.
TEST_F(PingTest, PropertiesAreTheEngines) {
    ping->setProperty("Address", QStringLiteral("127.0.0.2"));
    ping->setProperty("Size", 64);
    ping->setProperty("Timeout", 3000);
    ping->setProperty("TTL", 300);
    ping->setProperty("Flags", 2);
    ping->setProperty("Tag", 3);
    TICMP* e = ping->Engine();
    EXPECT_EQ(e->Address(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(e->Size(), 64);
    EXPECT_EQ(e->Timeout(), 3000);
    EXPECT_EQ(e->TTL(), 300);
    EXPECT_EQ(e->Flags(), 2);
    EXPECT_EQ(ping->Tag(), 3);
    EXPECT_EQ(ping->property("TTL").toInt(), 300);
}

// The ping is started on the engine directly, so the events can reach these handlers only by being
// forwarded. Sender is the component and the second argument its engine.
TEST_F(PingTest, ForwardsEventsWithItselfAndTheEngine) {
    QStringList events;
    ping->OnEchoRequest = [&](QObject* sender, TICMP* icmp) {
        EXPECT_EQ(sender, ping.get());
        EXPECT_EQ(icmp, ping->Engine());
        events << QStringLiteral("request");
    };
    ping->OnEchoReply = [&](QObject* sender, TICMP* icmp, int status) {
        EXPECT_EQ(sender, ping.get());
        EXPECT_EQ(icmp, ping->Engine());
        // the reply is readable from inside the handler
        events << QStringLiteral("reply:%1 %2").arg(status).arg(ping->LastErrorText());
    };
    ping->OnDisplay = [&](QObject* sender, TICMP* icmp, const QString& msg) {
        EXPECT_EQ(sender, ping.get());
        EXPECT_EQ(icmp, ping->Engine());
        events << QStringLiteral("display:") + msg;
    };
    ping->SetAddress(QStringLiteral("nv-host"));
    EXPECT_EQ(pingAndWait(*ping->Engine()), 1);
    EXPECT_EQ(events, QStringList({"request", "reply:1 No error"}));
    EXPECT_EQ(ping->TargetIP(), QStringLiteral("127.0.0.9"));

    events.clear();
    ping->SetAddress(QStringLiteral("255.255.255.255"));
    EXPECT_EQ(pingAndWait(*ping->Engine()), 0);
    EXPECT_EQ(events, QStringList({"display:Invalid host address"}));

    events.clear();
    ping->SetAddress(QStringLiteral("nv-unknown"));
    EXPECT_EQ(pingAndWait(*ping->Engine()), 0);
    EXPECT_EQ(events, QStringList({"display:Unable to resolve nv-unknown",
                                   "display:Invalid host address"}));
    EXPECT_EQ(ping->LastErrorText(), QStringLiteral("Bad Destination"));
}

TEST_F(PingTest, NumericLookupCompletesInsideTheCall) {
    LookupLog log;
    log.attach(*ping);
    // In "127.1" the last part fills the remaining three bytes, which gives 127.0.0.1. Leading
    // zeros stay decimal: 010 is 10, not octal 8.
    const struct {
        const char* text;
        const char* ip;
    } cases[] = {{"10.1.2.3", "10.1.2.3"}, {"127.1", "127.0.0.1"}, {"010.001.002.003", "10.1.2.3"}};
    for (const auto& c : cases) {
        log.errors.clear();
        log.ips.clear();
        ping->BeginDnsLookup(QString::fromLatin1(c.text));
        // The event loop has not run since the call, so the event must have been raised inside
        // BeginDnsLookup.
        EXPECT_EQ(log.errors, QList<int>({0})) << c.text;
        EXPECT_EQ(log.ips, QList<QString>({QString::fromLatin1(c.ip)})) << c.text;
    }
    drainEvents(100);
    EXPECT_EQ(log.errors.size(), 1); // nothing more arrives later
}

TEST_F(PingTest, NameLookupCompletesThroughTheEventLoop) {
    LookupLog log;
    log.attach(*ping);
    ping->BeginDnsLookup(QStringLiteral("nv-host"));
    // Still empty, although the name is in the hosts file: a name's result is delivered by the
    // event loop, which has not run yet.
    EXPECT_TRUE(log.errors.isEmpty());
    EXPECT_TRUE(ping->LookupIP().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !log.errors.isEmpty(); }));
    EXPECT_EQ(log.errors, QList<int>({0}));
    EXPECT_EQ(ping->LookupIP(), QStringLiteral("127.0.0.9"));
    drainEvents(100);
    EXPECT_EQ(log.errors.size(), 1);
}

TEST_F(PingTest, FailedLookupReportsAWinsockCode) {
    LookupLog log;
    log.attach(*ping);
    ping->BeginDnsLookup(QStringLiteral("nv-nowhere"));
    ASSERT_TRUE(waitFor([&] { return !log.errors.isEmpty(); }));
    ASSERT_EQ(log.errors.size(), 1);
    // Which code comes depends on the resolver's surroundings: a definite "no such name" gives the
    // first, a name server that cannot be reached gives the second.
    EXPECT_TRUE(log.errors[0] == Winsock::kHostNotFound || log.errors[0] == Winsock::kTryAgain)
        << log.errors[0];
    EXPECT_TRUE(ping->LookupIP().isEmpty());
}

TEST_F(PingTest, AbortReportsInterruptedAndNothingElse) {
    LookupLog log;
    log.attach(*ping);
    ping->AbortDnsLookup(); // nothing pending: no event
    EXPECT_TRUE(log.errors.isEmpty());

    ping->BeginDnsLookup(QStringLiteral("nv-host"));
    ping->AbortDnsLookup();
    // 10004 is Winsock's WSAEINTR. It is reported inside AbortDnsLookup, as no events are
    // processed between the two lines.
    EXPECT_EQ(log.errors, QList<int>({10004}));
    EXPECT_TRUE(ping->LookupIP().isEmpty());
    // Leaves time for the aborted lookup's own result to turn up; it must be dropped and not
    // reported as a second event.
    drainEvents(300);
    EXPECT_EQ(log.errors, QList<int>({10004}));
    ping->AbortDnsLookup(); // no longer pending
    EXPECT_EQ(log.errors.size(), 1);
}

TEST_F(PingTest, SecondLookupCancelsTheFirstSilently) {
    LookupLog log;
    log.attach(*ping);
    ping->BeginDnsLookup(QStringLiteral("nv-host"));
    ping->BeginDnsLookup(QStringLiteral("localhost"));
    ASSERT_TRUE(waitFor([&] { return !log.errors.isEmpty(); }));
    drainEvents(300);
    // One event for two calls: replacing a lookup raises no 10004, unlike an explicit abort.
    EXPECT_EQ(log.errors, QList<int>({0}));
    EXPECT_EQ(log.ips, QList<QString>({QStringLiteral("127.0.0.1")}));

    // A numeric text also replaces a pending name lookup.
    log.errors.clear();
    log.ips.clear();
    ping->BeginDnsLookup(QStringLiteral("nv-host"));
    ping->BeginDnsLookup(QStringLiteral("10.0.0.1"));
    // The numeric lookup is finished by now, so this wait is for the replaced name lookup, whose
    // late result must not appear.
    drainEvents(300);
    EXPECT_EQ(log.errors, QList<int>({0}));
    EXPECT_EQ(log.ips, QList<QString>({QStringLiteral("10.0.0.1")}));
}

TEST_F(PingTest, DestroyedWhileALookupPends) {
    LookupLog log;
    log.attach(*ping);
    ping->BeginDnsLookup(QStringLiteral("nv-host"));
    // The handler refers to the component destroyed here, so neither a late result nor an
    // "interrupted" event may call it any more.
    ping.reset();
    drainEvents(300);
    EXPECT_TRUE(log.errors.isEmpty());
}

} // namespace
