#pragma once

#include "icmp/IcmpService.h"
#include "icmp/TracedPath.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// TTL-stepped traces to many targets at once, on ICMP sockets of their own (so the echoes that
// judge a link never wait behind a trace). A trace's probes share one identifier and one
// checksum, so a load-balanced path stays one path. Probes go a few hops ahead of the last hop
// that answered; the trace ends at the target's reply, at a router with no way on, at the hop
// limit, or when every hop probed past the last answer stayed silent. Everything ends later
// through the event loop.
class PathTracer : public QObject {
    Q_OBJECT

public:
    struct Limits {
        int maxHops = 30;
        int hopTimeoutMs = 1000; // how long each probe waits for its answer
        int ahead = 5;           // hops probed past the last one that answered
        int maxTraces = 16;      // traces in flight at once, over every target
    };
    using Done = std::function<void(const TracedPath&)>;
    enum class Start { Started, Busy, Full };

    explicit PathTracer(QObject* parent = nullptr);
    PathTracer(const Limits& limits, QObject* parent = nullptr);
    ~PathTracer() override;

    // One trace to target. Busy: one to it runs already; Full: maxTraces run. Only a started
    // trace calls done, exactly once and never from inside this call; a trace whose socket
    // does not open ends with the reason in TracedPath::error.
    Start trace(const QHostAddress& target, Done done);
    // Drops the trace to target (or every trace): its done never runs.
    void cancel(const QHostAddress& target);
    void cancelAll();
    bool tracing(const QHostAddress& target) const;
    std::size_t inFlight() const { return traces_.size(); }
    const Limits& limits() const { return limits_; }
    // The kind of socket the traces of this family use, once one opened.
    std::optional<IcmpService::SocketKind> socketKind(IcmpService::Family family) const;

private:
    struct Trace;

    IcmpService* service(IcmpService::Family family, QString* why);
    void sendMore(std::uint64_t id);
    void probeEnded(std::uint64_t id, int ttl, const IcmpService::Outcome& outcome);
    bool finished(const Trace& t) const;
    void complete(std::uint64_t id);
    void failLater(std::uint64_t id, const QString& why);

    Limits limits_;
    std::unique_ptr<IcmpService> v4_;
    std::unique_ptr<IcmpService> v6_;
    std::uint64_t nextTrace_ = 0;
    std::map<std::uint64_t, std::unique_ptr<Trace>> traces_;
};
