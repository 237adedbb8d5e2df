/*
 * Turns a probe's result into the EchoOutcome the listeners get and feeds the judge, which decides
 * when the host goes down or comes up. verdict() handles a reply or a loss, lateVerdict() a reply
 * to an echo already given up. Both update the accessors' values before they emit, so a slot reads
 * current ones; a loss leaves the last round trip and reply time as they were.
 */
#include "monitor/TargetWatch.h"

#include "monitor/MonitorTexts.h"
#include "platform/Clock.h"
#include "probe/ProbeTarget.h"

namespace {
// IP_REQ_TIMED_OUT: a failure without a status of its own.
constexpr std::uint32_t kIpStatusTimedOut = 11010;
} // namespace

TargetWatch::TargetWatch(const QString& host, int threshold, ProbeTransport& probes,
                         QObject* parent)
    : QObject(parent), Host(host), Probes(probes), Judge(threshold) {}

EchoOutcome TargetWatch::outcomeOf(const ProbeTransport::Result& result, bool success,
                                   const QDateTime& now) {
    EchoOutcome o;
    o.Time = now.toUTC();
    o.Target = Host;
    o.ReplyFrom = result.replyFrom.isEmpty() ? MonitorTexts::NoReplyAddress : result.replyFrom;
    o.Success = success;
    if (success) {
        o.RoundTripUs = result.roundTripUs;
        o.Ttl = result.ttl;
        LastRoundTripMs = double(result.roundTripUs) / 1000.0;
        LastReplyMs = now.toMSecsSinceEpoch();
    } else {
        o.IpStatus = result.status != 0 ? result.status : kIpStatusTimedOut;
    }
    // An echo that never left (no address) has a reason worth showing; a lost one has none. A
    // probe beyond ICMP always says why (refused, a status, NXDOMAIN, what it waited for).
    Reason = !success && (result.address.isEmpty() || ProbeTarget::looksLikeUrl(Host))
                 ? result.error
                 : QString();
    return o;
}

void TargetWatch::verdict(const ProbeTransport::Result& result, bool success,
                          const QDateTime& sentAt) {
    const QDateTime now = Clock::current().nowUtc();
    LastResult = result;
    const EchoOutcome o = outcomeOf(result, success, now);
    // A reply is judged by the time it came, a loss by the time its echo was sent, so the wait for
    // the timeout does not shift it.
    const TargetJudge::Change change = success ? Judge.replied(now) : Judge.failed(sentAt);
    if (change == TargetJudge::Change::WentDown)
        emit wentDown();
    else if (change == TargetJudge::Change::CameUp)
        emit cameUp();
    emit judged(o);
}

void TargetWatch::lateVerdict(const QString& address, std::int64_t roundTripUs,
                              const QDateTime& sentAt, const ProbeTransport::Result* lost) {
    const QDateTime now = Clock::current().nowUtc();
    std::optional<EchoOutcome> loss;
    // Built first because outcomeOf() sets Reason for a loss; the clear() below then wins, and the
    // slots see a host that answered.
    if (lost)
        loss = outcomeOf(*lost, false, now);
    EchoOutcome o;
    o.Time = now.toUTC();
    o.Target = Host;
    // A reply did come, so a missing address falls back to the host and not to the no-reply text.
    o.ReplyFrom = address.isEmpty() ? Host : address;
    o.Success = true;
    o.Late = true;
    o.RoundTripUs = roundTripUs;
    LastRoundTripMs = double(roundTripUs) / 1000.0;
    LastReplyMs = now.toMSecsSinceEpoch();
    Reason.clear();
    if (Judge.repliedLate(sentAt, now) == TargetJudge::Change::CameUp)
        emit cameUp();
    if (loss)
        emit judged(*loss);
    emit answeredLate(o);
}
