#pragma once

#include "icmp/ProbeTransport.h"

// Each host to the transport of its kind: a URL (tcp://, http://, ...) to the probes beyond
// ICMP, anything else to the echoes. Numbers stay apart: the low bit says whose a probe is.
class KindTransport : public ProbeTransport {
public:
    KindTransport(ProbeTransport& echoes, ProbeTransport& urls) : FEchoes(echoes), FUrls(urls) {}

    std::uint64_t send(const QString& host, int timeoutMs, Done done, int lateMs = 0,
                       Late late = {}) override;
    void cancel(std::uint64_t probe) override;

private:
    ProbeTransport& FEchoes;
    ProbeTransport& FUrls;
};
