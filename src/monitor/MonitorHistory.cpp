/*
 * Turns the signals of the monitor, the target set, the degraded set and the path tracer into
 * history rows: echoes, link events and traced paths. The constructor wires the main host, and
 * each add method wires one further source; calling one twice for the same source would connect it
 * again and record its rows twice. The recorder is the context of the connections, so they end
 * with the recorder and not with this object.
 */
#include "monitor/MonitorHistory.h"

#include "history/HistoryRecorder.h"
#include "monitor/DegradedSet.h"
#include "monitor/LinkMonitor.h"
#include "monitor/TargetPaths.h"
#include "monitor/TargetSet.h"

namespace {

EchoRecord recordOf(const EchoOutcome& o) {
    EchoRecord e;
    e.TimeMs = o.Time.toMSecsSinceEpoch();
    e.Target = o.Target;
    // A success is stored under one fixed status whatever IpStatus the outcome holds; a failure
    // keeps its own code.
    e.IpStatus = o.Success ? EchoRecord::kSuccessStatus : o.IpStatus;
    e.RoundTripUs = o.RoundTripUs;
    e.Ttl = o.Ttl;
    return e;
}

} // namespace

MonitorHistory::MonitorHistory(LinkMonitor& monitor, HistoryRecorder& recorder, QObject* parent)
    : QObject(parent), Recorder(recorder) {
    HistoryRecorder* r = &recorder;
    connect(&monitor, &LinkMonitor::EchoJudged, r,
            [r](const EchoOutcome& o) { r->recordEcho(recordOf(o)); });
    // An outage is kept from its first failed echo to its first reply, not from report to report.
    const LinkMonitor* m = &monitor;
    // The signal carries only the name, so the handler asks the monitor for the outage's start
    // while the signal is being delivered.
    connect(&monitor, &LinkMonitor::LinkWentDown, r, [r, m](const QString& target) {
        r->recordEvent(LinkEvent::LinkDown, target, m->OutageStart());
    });
    connect(&monitor, &LinkMonitor::LinkCameUp, r, [r, m](const QString& target) {
        r->recordEvent(LinkEvent::LinkUp, target, m->OutageEnd());
    });
    connect(&monitor, &LinkMonitor::SessionStarted, r,
            [r](const QString& target) { r->recordEvent(LinkEvent::SessionStarted, target); });
    connect(&monitor, &LinkMonitor::SessionStopped, r,
            [r](const QString& target) { r->recordEvent(LinkEvent::SessionStopped, target); });
}

void MonitorHistory::addTargets(TargetSet& targets) {
    HistoryRecorder* r = &Recorder;
    const TargetSet* t = &targets;
    connect(&targets, &TargetSet::EchoJudged, r,
            [r](const EchoOutcome& o) { r->recordEcho(recordOf(o)); });
    connect(&targets, &TargetSet::LinkWentDown, r, [r, t](const QString& host) {
        r->recordEvent(LinkEvent::LinkDown, host, t->outageStart(host), t->downReason(host));
    });
    connect(&targets, &TargetSet::LinkCameUp, r, [r, t](const QString& host) {
        r->recordEvent(LinkEvent::LinkUp, host, t->outageEnd(host));
    });
    // The uplink's outages are kept too, under the witnesses it stands for, at the time its
    // state began (as a host's are).
    connect(&targets, &TargetSet::UplinkChanged, r, [r, t](bool up) {
        // Not at the session's end: the uplink is not known then, not up.
        if (!t->running())
            return;
        // Without a status there is no host to record the change under, so it is dropped. A status
        // without SinceMs is still recorded, with an invalid time.
        if (const std::optional<TargetStatus> u = t->uplinkStatus())
            r->recordEvent(up ? LinkEvent::UplinkUp : LinkEvent::UplinkDown, u->Host,
                           u->SinceMs ? QDateTime::fromMSecsSinceEpoch(*u->SinceMs, Qt::UTC)
                                      : QDateTime());
    });
}

void MonitorHistory::addDegraded(DegradedSet& degraded) {
    HistoryRecorder* r = &Recorder;
    connect(&degraded, &DegradedSet::Raised, r,
            [r](const QString& host, const QDateTime& since, const QString& reason) {
                r->recordEvent(LinkEvent::LinkDegraded, host, since, reason);
            });
    // One that went down instead ends with its outage, which says more.
    connect(&degraded, &DegradedSet::Cleared, r, [r](const QString& host, const QDateTime& at) {
        // An invalid time is how the set tells the two endings apart, so LinkHealthy is written
        // for a real recovery only.
        if (at.isValid())
            r->recordEvent(LinkEvent::LinkHealthy, host, at);
    });
}

void MonitorHistory::addPaths(TargetPaths& paths) {
    HistoryRecorder* r = &Recorder;
    connect(&paths, &TargetPaths::traced, r,
            [r](const QString& host, const TracedPath& p, bool outage, int changedAtHop) {
                PathRecord record;
                record.TimeMs = p.startedMs;
                record.Target = host;
                record.Outage = outage;
                record.Reached = p.reached;
                record.ChangedAtHop = changedAtHop;
                // A silent hop keeps its place in the list with -1, which cannot be mistaken for a
                // measured time: hops of 1200 us, no answer and 5400 us are stored as 1200, -1,
                // 5400.
                for (const TracedHop& h : p.hops)
                    record.Hops.append({h.address, h.answered() ? h.roundTripUs : -1});
                r->recordPath(record);
            });
}
