/*
 * Passes each call straight to one TPing and keeps no copy of replies or settings. The getters ask
 * the component anew each time, so their answers follow whatever it holds at that moment.
 */
#include "monitor/PingEchoSource.h"

#include "icmp/TPing.h"

// The values go on as they come, without a range check here.
void PingEchoSource::Configure(const QString& address, int timeoutMs, int ttl, int size) {
    Ping.SetAddress(address);
    Ping.SetTimeout(timeoutMs);
    Ping.SetTTL(ttl);
    Ping.SetSize(size);
}

int PingEchoSource::SendPing() {
    return Ping.SendPing();
}
void PingEchoSource::AbortPing() {
    Ping.AbortPing();
}
std::uint32_t PingEchoSource::ReplyAddress() const {
    return Ping.LastReply().Address;
}
std::uint32_t PingEchoSource::RoundTripTime() const {
    return Ping.LastReply().RoundTripTime;
}
// Taken from the component itself, not from the LastReply() record that feeds RoundTripTime().
std::int64_t PingEchoSource::RoundTripMicros() const {
    return Ping.LastRoundTripMicros();
}
std::uint32_t PingEchoSource::ReplyStatus() const {
    return Ping.LastReply().Status;
}
int PingEchoSource::ReplyTtl() const {
    return Ping.LastReply().Options.Ttl;
}
QString PingEchoSource::LastErrorText() const {
    return Ping.LastErrorText();
}
QString PingEchoSource::TargetIP() const {
    return Ping.TargetIP();
}
int PingEchoSource::Tag() const {
    return Ping.Tag();
}
void PingEchoSource::SetTag(int value) {
    Ping.SetTag(value);
}
