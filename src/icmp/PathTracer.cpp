/*
 * Finds the routers on a path by sending echoes with rising TTLs, several at a time, and turning
 * their outcomes into a list of hops. trace registers the target and calls sendMore, which fills a
 * window of probes; probeEnded records each outcome, moves the window and calls sendMore again,
 * until nothing is in flight and complete hands the path over. Callbacks carry a trace's id and
 * look it up in the shared map, so a trace may vanish between events. Traces of one family share
 * one socket, opened on first use.
 */
#include "icmp/PathTracer.h"

#include "icmp/IpStatus.h"
#include "icmp/PathProbe.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QtEndian>
#include <algorithm>
#include <optional>

struct PathTracer::Trace {
    QHostAddress target;
    // Borrowed from v4_ or v6_; stays null when no socket opened, and then out stays empty, so
    // nothing is cancelled through it.
    IcmpService* service = nullptr;
    Done done;
    TracedPath path;
    std::map<int, std::uint64_t> out; // probes in flight, by TTL
    int nextTtl = 1;
    int endTtl = 0;       // the lowest TTL that reached the target or no way on; 0 while none
    int lastAnswered = 0; // the highest TTL that answered
};

namespace {

QString addressText(const IcmpService::Outcome& o, IcmpService::Family family) {
    if (family == IcmpService::Family::V6) {
        if (o.from6 == IcmpService::Address6{})
            return {};
        return QHostAddress(o.from6.data()).toString();
    }
    if (o.record.Address == 0)
        return {};
    // The record holds network byte order, while QHostAddress takes an IPv4 number in host order.
    return QHostAddress(qFromBigEndian(o.record.Address)).toString();
}

bool ownAddress(const QString& address) {
    const QHostAddress a(address);
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    return std::any_of(own.begin(), own.end(),
                       [&](const QHostAddress& mine) { return mine.isEqual(a); });
}

TracedHop hopOf(const IcmpService::Outcome& o, IcmpService::Family family) {
    TracedHop hop;
    if (o.replies == 0)
        return hop;
    hop.address = addressText(o, family);
    // A local error (no route out of here) names no router.
    if (hop.address.isEmpty())
        return TracedHop{};
    hop.roundTripUs = o.roundTripUs;
    hop.status = o.status;
    // Success is tested before ownAddress, so a trace to one of this machine's own addresses still
    // ends in a Reply.
    if (o.status == IpStatus::Success)
        hop.answer = TracedHop::Answer::Reply;
    else if (o.status == IpStatus::TtlExpiredTransit || o.status == IpStatus::TtlExpiredReassem)
        hop.answer = TracedHop::Answer::TimeExceeded;
    else if (ownAddress(hop.address))
        // Our own stack gave up on the first hop (its neighbour never answered): no router did.
        return TracedHop{};
    else
        hop.answer = TracedHop::Answer::Unreachable;
    return hop;
}

} // namespace

PathTracer::PathTracer(QObject* parent) : PathTracer(Limits{}, parent) {}

PathTracer::PathTracer(const Limits& limits, QObject* parent) : QObject(parent), limits_(limits) {
    // A TTL has to fit the eight bits sendMore casts it to.
    limits_.maxHops = std::clamp(limits_.maxHops, 1, 255);
    // With 0 ahead no first probe would go out, and with no outcome to wait for the trace would
    // never complete.
    limits_.ahead = std::max(limits_.ahead, 1);
    limits_.maxTraces = std::max(limits_.maxTraces, 1);
    limits_.hopTimeoutMs = std::max(limits_.hopTimeoutMs, 1);
}

PathTracer::~PathTracer() {
    cancelAll();
}

IcmpService* PathTracer::service(IcmpService::Family family, QString* why) {
    auto& s = family == IcmpService::Family::V6 ? v6_ : v4_;
    if (!s) {
        QString reason, remedy;
        // A failed open leaves the pointer null, so the next trace of this family tries again.
        s = IcmpService::open(family, &reason, &remedy);
        if (!s)
            *why = remedy.isEmpty() ? reason : reason + QStringLiteral("; ") + remedy;
    }
    return s.get();
}

std::optional<IcmpService::SocketKind> PathTracer::socketKind(IcmpService::Family family) const {
    const auto& s = family == IcmpService::Family::V6 ? v6_ : v4_;
    if (!s)
        return std::nullopt;
    return s->kind();
}

bool PathTracer::tracing(const QHostAddress& target) const {
    return std::any_of(traces_.begin(), traces_.end(),
                       [&](const auto& entry) { return entry.second->target == target; });
}

PathTracer::Start PathTracer::trace(const QHostAddress& target, Done done) {
    if (tracing(target))
        return Start::Busy;
    if (traces_.size() >= std::size_t(limits_.maxTraces))
        return Start::Full;
    // Ids are not reused, so a callback left over from a dropped trace cannot hit a newer one to
    // the same target.
    const std::uint64_t id = ++nextTrace_;
    auto t = std::make_unique<Trace>();
    t->target = target;
    t->done = std::move(done);
    t->path.target = target.toString();
    t->path.startedMs = QDateTime::currentMSecsSinceEpoch();
    Trace& trace = *t;
    traces_[id] = std::move(t);

    const bool v6 = target.protocol() == QAbstractSocket::IPv6Protocol;
    const bool v4 = target.protocol() == QAbstractSocket::IPv4Protocol;
    QString why;
    trace.service =
        v4 || v6 ? service(v6 ? IcmpService::Family::V6 : IcmpService::Family::V4, &why) : nullptr;
    if (!trace.service) {
        failLater(id, why.isEmpty() ? QStringLiteral("not an IP address") : why);
        return Start::Started;
    }
    sendMore(id);
    return Start::Started;
}

void PathTracer::failLater(std::uint64_t id, const QString& why) {
    traces_[id]->path.error = why;
    // Queued so that done never runs inside trace; the trace may be cancelled before this runs,
    // hence the lookup.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (traces_.count(id))
                complete(id);
        },
        Qt::QueuedConnection);
}

// Probes go out while they stay within `ahead` hops of the last answer and below the end.
void PathTracer::sendMore(std::uint64_t id) {
    Trace& t = *traces_.at(id);
    // TTLs go out in order, so a known end already lies below nextTtl and nothing more is sent;
    // probes to nearer hops are still waited for.
    const int last = t.endTtl ? std::min(t.endTtl, limits_.maxHops) : limits_.maxHops;
    // With ahead 5, TTLs 1 to 5 go out first; an answer from hop 3 lets 6 to 8 follow. A silent
    // hop does not move the window, so five silent ones in a row end the trace.
    while (t.nextTtl <= last && t.nextTtl <= t.lastAnswered + limits_.ahead) {
        const int ttl = t.nextTtl++;
        // The payload balances the sequence number of the very next echo, so no other echo may be
        // sent on this service between here and startEcho.
        const auto data = PathProbe::payload(t.service->nextSequence());
        IpOptionInformation options;
        options.Ttl = std::uint8_t(ttl);
        auto ended = [this, id, ttl](const IcmpService::Outcome& o) { probeEnded(id, ttl, o); };
        std::uint64_t echo;
        if (t.service->family() == IcmpService::Family::V6) {
            IcmpService::Address6 dest{};
            const Q_IPV6ADDR a = t.target.toIPv6Address();
            std::copy(std::begin(a.c), std::end(a.c), dest.begin());
            echo = t.service->startEcho6(dest, data.data(), std::uint16_t(data.size()), options,
                                         std::uint32_t(data.size()), limits_.hopTimeoutMs, ended);
        } else {
            echo = t.service->startEcho(qToBigEndian(t.target.toIPv4Address()), data.data(),
                                        std::uint16_t(data.size()), options,
                                        std::uint32_t(data.size()), limits_.hopTimeoutMs, ended);
        }
        // Stored in time because the service never runs a completion from inside startEcho.
        t.out[ttl] = echo;
    }
}

void PathTracer::probeEnded(std::uint64_t id, int ttl, const IcmpService::Outcome& outcome) {
    const auto it = traces_.find(id);
    if (it == traces_.end())
        return;
    Trace& t = *it->second;
    t.out.erase(ttl);
    const TracedHop hop = hopOf(outcome, t.service->family());
    // Answers come in any order: if TTL 4 answers first, slots 1 to 3 are made empty and filled by
    // their own outcomes.
    if (t.path.hops.size() < std::size_t(ttl))
        t.path.hops.resize(std::size_t(ttl));
    t.path.hops[std::size_t(ttl - 1)] = hop;
    if (hop.answered())
        t.lastAnswered = std::max(t.lastAnswered, ttl);
    if (hop.answer == TracedHop::Answer::Reply || hop.answer == TracedHop::Answer::Unreachable) {
        // The nearest end wins: with the target 4 hops away, TTL 5 may reply first, and TTL 4 then
        // lowers the end from 5 to 4.
        if (!t.endTtl || ttl < t.endTtl)
            t.endTtl = ttl;
        // Probes past the end only say the same again.
        for (auto o = t.out.upper_bound(t.endTtl); o != t.out.end();) {
            t.service->cancel(o->second);
            o = t.out.erase(o);
        }
    }
    // Must come before the check for an empty out: with ahead 1, each answer empties it, and the
    // trace would end after its first hop.
    sendMore(id);
    if (t.out.empty())
        complete(id);
}

void PathTracer::complete(std::uint64_t id) {
    // Taken out of the map before done runs, so done may start a new trace to the same target
    // without getting Busy.
    auto node = traces_.extract(id);
    Trace& t = *node.mapped();
    for (const auto& [ttl, echo] : t.out)
        t.service->cancel(echo);
    TracedPath& p = t.path;
    if (p.error.isEmpty()) {
        // Cuts hops that answered from beyond the end before the nearer answer came in.
        if (t.endTtl)
            p.hops.resize(std::size_t(t.endTtl));
        // Silence after the last answer is where the path stops, not hops of it.
        p.hops.resize(std::size_t(p.lastAnswering()));
        if (!p.hops.empty()) {
            p.reached = p.hops.back().answer == TracedHop::Answer::Reply;
            // Set before the pop below, so it stays true when the hop left at the end is one that
            // had forwarded probes.
            p.unreachable = p.hops.back().answer == TracedHop::Answer::Unreachable;
            // A router that forwarded the hop before and has no way on for this one is the
            // same hop.
            if (p.unreachable && p.hops.size() >= 2 &&
                p.hops[p.hops.size() - 2].address == p.hops.back().address)
                p.hops.pop_back();
        }
    }
    const Done done = std::move(t.done);
    const TracedPath path = p;
    if (done)
        done(path);
}

void PathTracer::cancel(const QHostAddress& target) {
    for (auto it = traces_.begin(); it != traces_.end(); ++it) {
        if (it->second->target != target)
            continue;
        for (const auto& [ttl, echo] : it->second->out)
            it->second->service->cancel(echo);
        traces_.erase(it);
        // trace allows one trace per target, so there is no other to look for, and the erase has
        // made the iterator invalid.
        return;
    }
}

void PathTracer::cancelAll() {
    for (auto& [id, t] : traces_)
        for (const auto& [ttl, echo] : t->out)
            t->service->cancel(echo);
    traces_.clear();
}
