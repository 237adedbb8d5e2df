#include "monitor/TargetWatch.h"

#include "monitor/MonitorTexts.h"
#include "platform/Clock.h"

namespace {
// IP_REQ_TIMED_OUT: a failure without a status of its own.
constexpr std::uint32_t kIpStatusTimedOut = 11010;
} // namespace

TargetWatch::TargetWatch(const QString& host, int threshold, ProbeTransport& probes,
                         QObject* parent)
    : QObject(parent), Host(host), Probes(probes), Judge(threshold) {}

void TargetWatch::verdict(const ProbeTransport::Result& result, bool success,
                          const QDateTime& sentAt) {
    const QDateTime now = Clock::current().now();
    EchoOutcome o;
    o.Time = now.toUTC();
    o.Target = Host;
    o.ReplyFrom = result.replyFrom.isEmpty() ? MonitorTexts::NoReplyAddress : result.replyFrom;
    o.Success = success;
    if (success) {
        o.RoundTripUs = result.roundTripUs;
        o.Ttl = result.ttl;
        LastRoundTripMs = double(result.roundTripUs) / 1000.0;
    } else {
        o.IpStatus = result.status != 0 ? result.status : kIpStatusTimedOut;
    }
    // An echo that never left (no address) has a reason worth showing; a lost one has none.
    Reason = !success && result.address.isEmpty() ? result.error : QString();
    const TargetJudge::Change change = success ? Judge.replied(now) : Judge.failed(sentAt);
    if (change == TargetJudge::Change::WentDown)
        emit wentDown();
    else if (change == TargetJudge::Change::CameUp)
        emit cameUp();
    emit judged(o);
}
