#pragma once

#include "icmp/ProbeTransport.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>

// Stands in for a transport that could not be made (no ICMP permission): every probe fails
// later from the event loop with the reason it was not made.
class UnavailableTransport : public ProbeTransport {
public:
    explicit UnavailableTransport(QString reason) : Reason(std::move(reason)) {}
    UnavailableTransport(const UnavailableTransport&) = delete;
    UnavailableTransport& operator=(const UnavailableTransport&) = delete;

    std::uint64_t send(const QString& host, int timeoutMs, Done done, int lateMs = 0,
                       Late late = {}) override;
    void cancel(std::uint64_t probe) override { Waiting.erase(probe); }

private:
    QString Reason;
    std::uint64_t Next = 0;
    std::map<std::uint64_t, Done> Waiting;
    QObject Context; // queued failures die with the transport
};
