#pragma once

#include "IcmpEchoReply.h"
#include "IcmpService.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Sends ICMP echo requests to one IPv4 target and keeps the outcome of the last one to end.
// The target text is resolved once per change. An echo is sent at once and ends later, through
// the event loop, in OnEchoReply. Creation raises TICMPException when no ICMP socket opens.
class TICMP {
public:
    using TDisplayEvent = std::function<void(TICMP* Sender, const QString& Msg)>;
    using TRequestEvent = std::function<void(TICMP* Sender)>;
    using TReplyEvent = std::function<void(TICMP* Sender, int Status)>;

    TICMP();
    virtual ~TICMP();
    TICMP(const TICMP&) = delete;
    TICMP& operator=(const TICMP&) = delete;

    const QString& Address() const { return FAddress; }
    void SetAddress(const QString& value); // a different text makes the target unresolved
    std::int32_t Size() const { return FSize; }
    void SetSize(std::int32_t value) { FSize = value; }
    std::int32_t Timeout() const { return FTimeout; }
    void SetTimeout(std::int32_t value) { FTimeout = value; }
    std::int32_t TTL() const { return FTTL; }
    void SetTTL(std::int32_t value) { FTTL = value; }
    std::int32_t Flags() const { return FFlags; }
    void SetFlags(std::int32_t value) { FFlags = value; }

    // Sends one echo and returns 1 when it is under way: its OnEchoReply follows from the event
    // loop, never inside this call, with the number of replies (0 when none came in Timeout
    // ms). Returns 0 when no request could be made (the target has no address); no
    // OnEchoReply follows then. Only a host-name resolution blocks.
    int SendPing();
    // Drops every echo still under way: none of them raises OnEchoReply.
    void AbortPing();
    int PendingPings() const { return int(EchoHandle->inFlight()); }

    QString LastErrorText() const;
    std::uint32_t LastError() const { return FLastError; }
    const IcmpEchoReply& LastReply() const { return FLastReply; }
    // The last echo's round trip in microseconds (LastReply keeps whole milliseconds).
    std::int64_t LastRoundTripMicros() const { return FLastRoundTripUs; }
    const QString& TargetIP() const { return FTargetIP; }
    const QString& TargetName() const { return FTargetName; }
    std::uint32_t TargetAddr() const { return FTargetAddr; }
    bool Resolved() const { return FResolved; }
    IcmpService::SocketKind SocketKind() const { return EchoHandle->kind(); }

    TDisplayEvent OnDisplay;
    TRequestEvent OnEchoRequest;
    TReplyEvent OnEchoReply;

    // The fixed text at the start of every request's data.
    static const char* IdentificationText();

protected:
    virtual void DoDisplay(const QString& msg);
    virtual void DoEchoRequest();
    virtual void DoEchoReply(int status);

private:
    void ResolveAddress();
    void EchoEnded(const IcmpService::Outcome& outcome);

    std::unique_ptr<IcmpService> EchoHandle;
    std::vector<char> FRequest; // the request's data, kept while Size stays
    IcmpEchoReply FLastReply{};
    QString FAddress;
    QString FTargetName;
    QString FTargetIP;
    std::uint32_t FTargetAddr = 0;
    std::int32_t FSize = 56;
    std::int32_t FTimeout = 4000;
    std::int32_t FTTL = 64;
    std::int32_t FFlags = 0;
    std::uint32_t FLastError = 0;
    std::int64_t FLastRoundTripUs = 0;
    bool FResolved = false;
};
