#pragma once

#include "monitor/EchoSource.h"

class TPing;

// The window's ping component as the monitor sets it and keeps its Tag. Without a component
// (no ICMP permission, the main host a URL) only the Tag is kept, here.
class PingEchoSource : public EchoSource {
public:
    explicit PingEchoSource(TPing* ping) : Ping(ping) {}

    void Configure(const QString& address, int timeoutMs, int ttl, int size) override;
    int Tag() const override;
    void SetTag(int value) override;

private:
    TPing* Ping;
    int OwnTag = 0;
};
