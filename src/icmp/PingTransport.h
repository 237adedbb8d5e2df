#pragma once

#include "icmp/ProbeTransport.h"

#include <QObject>
#include <cstdint>

class TPing;

// Probes through the ping component, one at a time: its engine's request bytes, TTL and
// length as the component is set, the timeout per probe. Takes the component's reply event
// for itself. A host is what the component takes (an IPv4 address in text). The component has
// no late window: lateMs and late are not used.
class PingTransport : public ProbeTransport {
public:
    explicit PingTransport(TPing& ping);
    ~PingTransport() override;
    PingTransport(const PingTransport&) = delete;
    PingTransport& operator=(const PingTransport&) = delete;

    // A probe sent while another is out drops that one first.
    std::uint64_t send(const QString& host, int timeoutMs, Done done, int lateMs = 0,
                       Late late = {}) override;
    void cancel(std::uint64_t probe) override;

    bool busy() const { return Current != 0; }

private:
    void replied(int status);
    Result lastResult(int status) const;
    // Runs done with result from the event loop unless the probe has been cancelled meanwhile.
    void finishLater(std::uint64_t probe, Result result);

    TPing& Ping;
    std::uint64_t Next = 0;
    std::uint64_t Current = 0; // the probe out; 0 for none
    Done CurrentDone;
    QObject Context; // queued verdicts die with the transport
};
