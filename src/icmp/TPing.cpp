/*
 * Passes ping settings and calls on to one TICMP engine and runs host lookups beside it. Engine
 * events enter through the lambdas set in the constructor, go through the virtual Do methods and
 * end in the optional public handlers. A lookup ends in DoDnsLookupDone by one of three ways: at
 * once for a numeric text, through LookupDone for a name, or through AbortDnsLookup.
 */
#include "TPing.h"

#include "Ipv4Address.h"
#include "platform/DottedQuad.h"
#include "platform/WinsockErrors.h"

// The callbacks hold a plain this pointer and call the virtual Do methods, so an override in a
// derived class sees each event before the public handler does.
TPing::TPing(QObject* owner)
    : QObject(owner), FEngine(std::make_unique<TICMP>()),
      FLookup([this](std::uint16_t error, const QString& ipv4) { LookupDone(error, ipv4); }) {
    FEngine->OnDisplay = [this](TICMP* icmp, const QString& msg) { DoDisplay(icmp, msg); };
    FEngine->OnEchoRequest = [this](TICMP* icmp) { DoEchoRequest(icmp); };
    FEngine->OnEchoReply = [this](TICMP* icmp, int status) { DoEchoReply(icmp, status); };
}

TPing::~TPing() = default;

QString TPing::Address() const {
    return FEngine ? FEngine->Address() : QString();
}
void TPing::SetAddress(const QString& value) {
    if (FEngine)
        FEngine->SetAddress(value);
}
int TPing::Size() const {
    return FEngine ? FEngine->Size() : 0;
}
void TPing::SetSize(int value) {
    if (FEngine)
        FEngine->SetSize(value);
}
int TPing::Timeout() const {
    return FEngine ? FEngine->Timeout() : 0;
}
void TPing::SetTimeout(int value) {
    if (FEngine)
        FEngine->SetTimeout(value);
}
int TPing::TTL() const {
    return FEngine ? FEngine->TTL() : 0;
}
void TPing::SetTTL(int value) {
    if (FEngine)
        FEngine->SetTTL(value);
}
int TPing::Flags() const {
    return FEngine ? FEngine->Flags() : 0;
}
void TPing::SetFlags(int value) {
    if (FEngine)
        FEngine->SetFlags(value);
}

int TPing::SendPing() {
    return FEngine ? FEngine->SendPing() : 0;
}
void TPing::AbortPing() {
    if (FEngine)
        FEngine->AbortPing();
}
std::int64_t TPing::LastRoundTripMicros() const {
    return FEngine ? FEngine->LastRoundTripMicros() : 0;
}
IcmpEchoReply TPing::LastReply() const {
    return FEngine ? FEngine->LastReply() : IcmpEchoReply{};
}
QString TPing::LastErrorText() const {
    return FEngine ? FEngine->LastErrorText() : QString();
}
QString TPing::TargetIP() const {
    return FEngine ? FEngine->TargetIP() : QString();
}

// The old result is cleared first, so LookupIP stays empty until this lookup succeeds.
void TPing::BeginDnsLookup(const QString& HostName) {
    FLookup.cancel();
    FLookupIP.clear();
    const std::uint32_t numeric = Ipv4Address::parse(HostName);
    if (numeric != Ipv4Address::None) {
        // Stored before the event is raised: the handler runs inside this call and may read
        // LookupIP.
        FLookupIP = DottedQuad::toText(numeric);
        DoDnsLookupDone(0);
        return;
    }
    FLookup.start(HostName);
}

void TPing::AbortDnsLookup() {
    if (!FLookup.pending())
        return;
    FLookup.cancel();
    DoDnsLookupDone(Winsock::kInterrupted);
}

// On an error FLookupIP keeps the empty text that BeginDnsLookup gave it.
void TPing::LookupDone(std::uint16_t error, const QString& ipv4) {
    if (error == 0)
        FLookupIP = ipv4;
    DoDnsLookupDone(error);
}

void TPing::DoDisplay(TICMP* icmp, const QString& msg) {
    if (OnDisplay)
        OnDisplay(this, icmp, msg);
}

void TPing::DoEchoRequest(TICMP* icmp) {
    if (OnEchoRequest)
        OnEchoRequest(this, icmp);
}

void TPing::DoEchoReply(TICMP* icmp, int status) {
    if (OnEchoReply)
        OnEchoReply(this, icmp, status);
}

void TPing::DoDnsLookupDone(std::uint16_t error) {
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, error);
}
