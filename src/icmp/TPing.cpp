#include "TPing.h"

#include "IcmpTexts.h"
#include "IpStatus.h"
#include "Ipv4Address.h"

#include <QHostAddress>
#include <QPointer>

TPing::TPing(QObject* owner) : QObject(owner), FEngine(std::make_unique<TICMP>()) {
    FEngine->OnDisplay = [this](TICMP* icmp, const QString& msg) { DoDisplay(icmp, msg); };
    FEngine->OnEchoRequest = [this](TICMP* icmp) { DoEchoRequest(icmp); };
    FEngine->OnEchoReply = [this](TICMP* icmp, int status) { DoEchoReply(icmp, status); };
}

TPing::~TPing() = default;

// A cancelled lookup is forgotten: its completion no longer matches and is dropped.
void TPing::CancelLookup() {
    FLookupHandle = 0;
}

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
IcmpEchoReply TPing::LastReply() const {
    return FEngine ? FEngine->LastReply() : IcmpEchoReply{};
}
QString TPing::LastErrorText() const {
    return FEngine ? FEngine->LastErrorText() : QString();
}
QString TPing::TargetIP() const {
    return FEngine ? FEngine->TargetIP() : QString();
}

void TPing::BeginDnsLookup(const QString& HostName) {
    CancelLookup();
    FLookupIP.clear();
    const std::uint32_t numeric = Ipv4Address::parse(HostName);
    if (numeric != Ipv4Address::None) {
        FLookupIP = Ipv4Address::toText(numeric);
        DoDnsLookupDone(0);
        return;
    }
    // The completion goes through a relay of its own that outlives this component: Qt 6.4 leaks
    // the callback of a lookup whose receiver is gone or which was aborted, so every lookup is
    // left to complete, and one that no longer matters is dropped on arrival.
    auto* relay = new QObject;
    FLookupHandle = QHostInfo::lookupHost(
        HostName, relay, [relay, ping = QPointer<TPing>(this)](const QHostInfo& info) {
            relay->deleteLater();
            if (ping)
                ping->LookupDone(info);
        });
}

void TPing::AbortDnsLookup() {
    if (FLookupHandle == 0)
        return;
    CancelLookup();
    DoDnsLookupDone(WinsockCode::Interrupted);
}

void TPing::LookupDone(const QHostInfo& info) {
    // A completion of a lookup that was cancelled or replaced is no news.
    if (FLookupHandle == 0 || info.lookupId() != FLookupHandle)
        return;
    FLookupHandle = 0;
    std::uint16_t error = 0;
    if (info.error() == QHostInfo::HostNotFound) {
        error = WinsockCode::HostNotFound;
    } else if (info.error() != QHostInfo::NoError) {
        error = WinsockCode::TryAgain;
    } else {
        error = WinsockCode::NoData;
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                FLookupIP = a.toString();
                error = 0;
                break;
            }
        }
    }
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
