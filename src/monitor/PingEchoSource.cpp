/*
 * Hands the echo settings and the tag to the ping component if there is one; without it the
 * settings are dropped and the tag is kept in OwnTag.
 */
#include "monitor/PingEchoSource.h"

#include "icmp/TPing.h"

void PingEchoSource::Configure(const QString& address, int timeoutMs, int ttl, int size) {
    if (!Ping)
        return;
    Ping->SetAddress(address);
    Ping->SetTimeout(timeoutMs);
    Ping->SetTTL(ttl);
    Ping->SetSize(size);
}

int PingEchoSource::Tag() const {
    return Ping ? Ping->Tag() : OwnTag;
}
void PingEchoSource::SetTag(int value) {
    if (Ping)
        Ping->SetTag(value);
    else
        OwnTag = value;
}
