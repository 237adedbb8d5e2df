#include "icmp/PingTransport.h"

#include "icmp/IcmpTexts.h"
#include "icmp/TPing.h"
#include "platform/DottedQuad.h"

#include <QMetaObject>
#include <exception>
#include <utility>

namespace {
// IP_REQ_TIMED_OUT: a failure without a status of its own.
constexpr std::uint32_t kIpStatusTimedOut = 11010;
} // namespace

PingTransport::PingTransport(TPing& ping) : Ping(ping) {
    Ping.OnEchoReply = [this](QObject*, TICMP*, int status) { replied(status); };
}

PingTransport::~PingTransport() {
    cancel(Current);
    Ping.OnEchoReply = nullptr;
}

std::uint64_t PingTransport::send(const QString& host, int timeoutMs, Done done, int, Late) {
    cancel(Current);
    const std::uint64_t probe = ++Next;
    Current = probe;
    CurrentDone = std::move(done);
    Ping.SetAddress(host);
    Ping.SetTimeout(timeoutMs);
    int underWay = 0;
    try {
        underWay = Ping.SendPing();
    } catch (const std::exception& e) {
        Result r = lastResult(0);
        r.error = QString::fromUtf8(e.what());
        finishLater(probe, std::move(r));
        return probe;
    } catch (...) {
        Result r = lastResult(0);
        r.error = QString::fromUtf8(IcmpTexts::EchoNotSent);
        finishLater(probe, std::move(r));
        return probe;
    }
    // No request went out (the host has no address): a failed probe, told later all the same.
    if (underWay == 0 && Current == probe)
        finishLater(probe, lastResult(0));
    return probe;
}

void PingTransport::cancel(std::uint64_t probe) {
    if (probe == 0 || probe != Current)
        return;
    Current = 0;
    CurrentDone = nullptr;
    Ping.AbortPing();
}

void PingTransport::replied(int status) {
    if (Current == 0)
        return;
    finishLater(Current, lastResult(status));
}

PingTransport::Result PingTransport::lastResult(int status) const {
    const IcmpEchoReply reply = Ping.LastReply();
    Result r;
    r.address = Ping.TargetIP();
    const bool heard = status != 0;
    r.replyFrom = heard ? DottedQuad::toText(reply.Address) : QString();
    // A reply from another node (a router's error) is no reply from the host.
    r.replied = heard && !r.address.isEmpty() && r.replyFrom == r.address;
    if (r.replied) {
        r.roundTripUs = Ping.LastRoundTripMicros();
        r.ttl = reply.Options.Ttl;
    } else {
        r.status = reply.Status != 0 ? reply.Status : kIpStatusTimedOut;
        r.error = Ping.LastErrorText();
        if (heard)
            r.ttl = reply.Options.Ttl;
    }
    return r;
}

// The component may tell inside SendPing; a probe's done never runs inside send.
void PingTransport::finishLater(std::uint64_t probe, Result result) {
    QMetaObject::invokeMethod(
        &Context,
        [this, probe, result = std::move(result)] {
            if (probe != Current)
                return;
            Current = 0;
            Done done = std::exchange(CurrentDone, nullptr);
            if (done)
                done(result);
        },
        Qt::QueuedConnection);
}
