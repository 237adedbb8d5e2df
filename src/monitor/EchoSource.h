#pragma once

#include <QString>
#include <cstdint>

// What the monitor needs of the ping component. SendPing is synchronous; its reply event must
// reach LinkMonitor::PingEchoReply before SendPing returns.
class EchoSource {
public:
    virtual ~EchoSource() = default;

    virtual void Configure(const QString& address, int timeoutMs, int ttl, int size) = 0;
    virtual int SendPing() = 0;

    // From the last reply record: the replying address (network byte order) and round trip.
    virtual std::uint32_t ReplyAddress() const = 0;
    virtual std::uint32_t RoundTripTime() const = 0;
    virtual QString LastErrorText() const = 0;
    // The last reply record's IP status and TTL (0 where a source has none).
    virtual std::uint32_t ReplyStatus() const { return 0; }
    virtual int ReplyTtl() const { return 0; }
    virtual QString TargetIP() const = 0;

    // The component's Tag: the count of consecutive failed echoes.
    virtual int Tag() const = 0;
    virtual void SetTag(int value) = 0;
};
