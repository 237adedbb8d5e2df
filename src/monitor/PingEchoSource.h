/*
 * Adapts a TPing to the EchoSource interface, so that code written against the interface can send
 * echoes and read their results without knowing the component.
 */
#pragma once

#include "monitor/EchoSource.h"

class TPing;

// The monitor's echoes through the window's ping component.
class PingEchoSource : public EchoSource {
public:
    explicit PingEchoSource(TPing& ping) : Ping(ping) {}

    void Configure(const QString& address, int timeoutMs, int ttl, int size) override;
    int SendPing() override;
    void AbortPing() override;
    std::uint32_t ReplyAddress() const override;
    std::uint32_t RoundTripTime() const override;
    std::int64_t RoundTripMicros() const override;
    QString LastErrorText() const override;
    std::uint32_t ReplyStatus() const override;
    int ReplyTtl() const override;
    QString TargetIP() const override;
    int Tag() const override;
    void SetTag(int value) override;

private:
    // Borrowed, not owned: the component must outlive this object.
    TPing& Ping;
};
