#pragma once

#include "TICMP.h"
#include "platform/HostLookup.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// The ping component: owns one echo engine, publishes its settings, forwards its events with
// itself as sender and the engine as the next argument, and looks host names up through the
// event loop. Creation raises TICMPException when the engine cannot be created.
class TPing : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Address READ Address WRITE SetAddress)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int Timeout READ Timeout WRITE SetTimeout)
    Q_PROPERTY(int TTL READ TTL WRITE SetTTL)
    Q_PROPERTY(int Flags READ Flags WRITE SetFlags)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    using TPingDisplay = std::function<void(QObject* Sender, TICMP* Icmp, const QString& Msg)>;
    using TPingRequest = std::function<void(QObject* Sender, TICMP* Icmp)>;
    using TPingReply = std::function<void(QObject* Sender, TICMP* Icmp, int Status)>;
    using TDnsLookupDone = std::function<void(QObject* Sender, std::uint16_t Error)>;

    explicit TPing(QObject* owner = nullptr);
    ~TPing() override;

    QString Address() const;
    void SetAddress(const QString& value);
    int Size() const;
    void SetSize(int value);
    int Timeout() const;
    void SetTimeout(int value);
    int TTL() const;
    void SetTTL(int value);
    int Flags() const;
    void SetFlags(int value);
    int Tag() const { return FTag; }
    void SetTag(int value) { FTag = value; }

    // The engine's SendPing: OnEchoRequest comes before it returns, OnEchoReply later from the
    // event loop. 1 when the echo is under way, 0 when none was sent (no OnEchoReply then).
    int SendPing();
    // Drops the echoes under way without their OnEchoReply.
    void AbortPing();
    IcmpEchoReply LastReply() const;
    std::int64_t LastRoundTripMicros() const;
    QString LastErrorText() const;
    QString TargetIP() const;

    // A numeric text completes inside the call; a name completes later through the event loop.
    // A lookup still pending is cancelled silently.
    virtual void BeginDnsLookup(const QString& HostName);
    // Cancels a pending lookup and raises OnDnsLookupDone with 10004; nothing when none pends.
    void AbortDnsLookup();
    const QString& LookupIP() const { return FLookupIP; }

    TICMP* Engine() const { return FEngine.get(); }

    TPingDisplay OnDisplay;
    TPingRequest OnEchoRequest;
    TPingReply OnEchoReply;
    TDnsLookupDone OnDnsLookupDone;

protected:
    virtual void DoDisplay(TICMP* icmp, const QString& msg);
    virtual void DoEchoRequest(TICMP* icmp);
    virtual void DoEchoReply(TICMP* icmp, int status);
    virtual void DoDnsLookupDone(std::uint16_t error);

private:
    void LookupDone(std::uint16_t error, const QString& ipv4);

    std::unique_ptr<TICMP> FEngine;
    HostLookup FLookup;
    QString FLookupIP;
    int FTag = 0;
};
