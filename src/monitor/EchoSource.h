#pragma once

#include <QString>
#include <cstdint>

// What the monitor needs of the ping component. SendPing starts an echo; its reply event
// reaches LinkMonitor::PingEchoReply later from the event loop (a scripted source may deliver
// it inside the call, which the monitor also takes).
class EchoSource {
public:
    virtual ~EchoSource() = default;

    virtual void Configure(const QString& address, int timeoutMs, int ttl, int size) = 0;
    // Non-zero when a reply event follows (or has already come); 0 when no echo went out and
    // none will.
    virtual int SendPing() = 0;
    // Drops the echo under way: its reply event never comes.
    virtual void AbortPing() = 0;

    // From the last reply record: the replying address (network byte order) and round trip.
    virtual std::uint32_t ReplyAddress() const = 0;
    virtual std::uint32_t RoundTripTime() const = 0;
    // The same round trip in microseconds, where the source measures them.
    virtual std::int64_t RoundTripMicros() const { return std::int64_t(RoundTripTime()) * 1000; }
    virtual QString LastErrorText() const = 0;
    // The last reply record's IP status and TTL (0 where a source has none).
    virtual std::uint32_t ReplyStatus() const { return 0; }
    virtual int ReplyTtl() const { return 0; }
    virtual QString TargetIP() const = 0;

    // The component's Tag: the count of consecutive failed echoes.
    virtual int Tag() const = 0;
    virtual void SetTag(int value) = 0;
};
