#include "monitor/PingEchoSource.h"

#include "icmp/TPing.h"

void PingEchoSource::Configure(const QString& address, int timeoutMs, int ttl, int size) {
    Ping.SetAddress(address);
    Ping.SetTimeout(timeoutMs);
    Ping.SetTTL(ttl);
    Ping.SetSize(size);
}

int PingEchoSource::Tag() const {
    return Ping.Tag();
}
void PingEchoSource::SetTag(int value) {
    Ping.SetTag(value);
}
