#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// One probe to a host with a timeout (and a late window), one Result: what every watch sends
// through, whatever carries the probe (ICMP echoes here; other kinds may follow).
class ProbeTransport {
public:
    struct Result {
        bool replied = false;         // a reply from the host itself
        std::uint32_t status = 0;     // 0 for that, else an IP status code (11010 timed out, ...)
        QString address;              // where the probe went; "" when the name did not resolve
        QString replyFrom;            // who answered (the host, or a router's error); "" if none
        std::int64_t roundTripUs = 0; // 0 when nothing came
        int ttl = -1;                 // TTL or hop limit of what came; -1 when nothing came
        QString error;                // one line saying why it failed; "" when replied
    };
    using Done = std::function<void(const Result&)>;
    // A reply that came after its probe had been judged, within the probe's late window.
    using Late = std::function<void(std::int64_t roundTripUs)>;

    virtual ~ProbeTransport() = default;

    // One probe to host; done runs exactly once, always later from the event loop, unless the
    // probe is cancelled first. A reply within lateMs (when longer than timeoutMs) still
    // reaches late. Returns the probe's number for cancel().
    virtual std::uint64_t send(const QString& host, int timeoutMs, Done done, int lateMs = 0,
                               Late late = {}) = 0;
    // Drops a probe: its done never runs.
    virtual void cancel(std::uint64_t probe) = 0;

protected:
    ProbeTransport() = default;
    ProbeTransport(const ProbeTransport&) = default;
    ProbeTransport& operator=(const ProbeTransport&) = default;
};
