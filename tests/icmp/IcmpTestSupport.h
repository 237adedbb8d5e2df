#pragma once

#include "fixtures/NetnsTopology.h"
#include "icmp/IcmpService.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

class TICMP;

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace icmptest {

using Kind = IcmpService::SocketKind;
inline const char* kindName(Kind k) {
    return k == Kind::Ping ? "Ping" : "Raw";
}
} // namespace icmptest

inline void PrintTo(IcmpService::SocketKind k, std::ostream* os) {
    *os << icmptest::kindName(k);
}

namespace icmptest {

// Moves the test into namespaces of its own where engines open the given socket kind.
bool prepare(Kind kind, QString* error);

// Network-order address of a dotted text.
std::uint32_t addr(const char* dotted);

// The events an engine raised, in order: "display:<msg>", "request", "reply:<status>".
struct EventLog {
    QStringList events;
    void attach(TICMP& engine);
};

// Sends one echo and runs the event loop until it ends (the handler the engine had still runs):
// the reply event's status, or 0 when no echo went out. -1 when none ended within maxMs.
int pingAndWait(TICMP& icmp, int maxMs = 60000);

// Sees the echo requests this namespace sends (a raw socket of the test's own).
class RequestCapture {
public:
    RequestCapture();
    ~RequestCapture();
    bool ok() const { return fd_ >= 0; }
    // The next whole IP datagram of an echo request, or empty after timeoutMs.
    std::vector<std::uint8_t> next(int timeoutMs);

private:
    int fd_ = -1;
};

// Plays another program that pings at full speed: sends echo requests with identifiers of its
// own and never reads the replies, which the kernel hands to every raw ICMP socket here.
class ForeignEchoes {
public:
    ForeignEchoes();
    ~ForeignEchoes();
    bool ok() const { return fd_ >= 0; }
    // Sends `count` echo requests to `dest` at once.
    void burst(const char* dest, int count);

private:
    int fd_ = -1;
    std::uint16_t sequence_ = 0;
};

// Removes CAP_NET_RAW from this process's effective capabilities, or gives it back.
bool setNetRawEffective(bool on);

} // namespace icmptest

// Skips (or fails when privileged runs are required) unless the test could be moved into its
// own namespaces with the given socket kind.
#define NV_PREPARE_ICMP(kind)                                                                      \
    do {                                                                                           \
        NV_REQUIRE_PRIVILEGED();                                                                   \
        QString nvErr_;                                                                            \
        ASSERT_TRUE(icmptest::prepare(kind, &nvErr_)) << nvErr_.toStdString();                     \
    } while (0)
