/*
 * Follows the main host through the monitor's signals and builds, on request, the list of all
 * watched hosts' statuses. The signals keep one running record, Now; targets() copies it, appends
 * the extra hosts and lays degradation, holds and paths over the copies. Those sources are asked
 * afresh at each call, and a null one is skipped.
 */
#include "monitor/MonitorStatus.h"

#include "alert/AlertPolicy.h"
#include "monitor/DegradedSet.h"
#include "monitor/LinkMonitor.h"
#include "monitor/TargetPaths.h"
#include "monitor/TargetSet.h"
#include "platform/Clock.h"

namespace {

qint64 nowMs() {
    return Clock::current().nowMs();
}

// Hops count from 1 for quiet() but from 0 in the vector, hence n - 1. A hop without an answer
// gets no round trip; 12500 us becomes 12.5 ms.
PathStatus shown(const TracedPath& p) {
    PathStatus s;
    s.TakenMs = p.startedMs;
    s.Reached = p.reached;
    for (int n = 1; n <= int(p.hops.size()); ++n) {
        const TracedHop& h = p.hops[std::size_t(n - 1)];
        PathStatus::Hop hop;
        hop.Address = h.address;
        if (h.answered())
            hop.RoundTripMs = double(h.roundTripUs) / 1000.0;
        hop.Quiet = p.quiet(n);
        s.Hops.append(hop);
    }
    return s;
}

qint64 orNow(const QDateTime& t) {
    return t.isValid() ? t.toMSecsSinceEpoch() : nowMs();
}

} // namespace

// As a child of the monitor this object goes with it, so the captured pointer stays good in the
// slots.
MonitorStatus::MonitorStatus(LinkMonitor& monitor, const TargetSet* targets,
                             const DegradedSet* degraded)
    : QObject(&monitor), Extra(targets), Unusable(degraded) {
    const LinkMonitor* m = &monitor;
    // The last session's figures are cleared, or they would pass for the new host's. Watching is
    // not reset at a stop: the host stays listed as Unknown.
    connect(&monitor, &LinkMonitor::SessionStarted, this, [this](const QString& target) {
        Watching = true;
        Now.Host = target;
        Now.RoundTripMs.reset();
        Now.LastReplyMs.reset();
        change(TargetStatus::State::Unknown, nowMs());
    });
    connect(&monitor, &LinkMonitor::SessionStopped, this,
            [this] { change(TargetStatus::State::Unknown, nowMs()); });
    connect(&monitor, &LinkMonitor::EchoJudged, this, [this](const EchoOutcome& o) {
        if (o.Success) {
            Now.RoundTripMs = double(o.RoundTripUs) / 1000.0;
            Now.LastReplyMs = o.Time.toMSecsSinceEpoch();
        }
    });
    // An outage runs from its first failed echo to its first reply; the session's first UP
    // from the moment it is reported.
    connect(&monitor, &LinkMonitor::LinkWentDown, this,
            [this, m] { change(TargetStatus::State::Down, orNow(m->OutageStart())); });
    // Now.St still holds the previous state here, because the arguments are worked out before
    // change() runs.
    connect(&monitor, &LinkMonitor::LinkCameUp, this, [this, m] {
        change(TargetStatus::State::Up,
               Now.St == TargetStatus::State::Down ? orNow(m->OutageEnd()) : nowMs());
    });
}

void MonitorStatus::change(TargetStatus::State state, qint64 sinceMs) {
    Now.St = state;
    Now.SinceMs = sinceMs;
}

QVector<TargetStatus> MonitorStatus::targets() const {
    if (!Watching)
        return {};
    QVector<TargetStatus> all{Now};
    if (Extra)
        all += Extra->statuses();
    // Up but unusable reads as degraded, since it was judged so.
    if (Unusable)
        for (TargetStatus& s : all)
            if (s.St == TargetStatus::State::Up)
                if (const auto since = Unusable->degradedSinceMs(s.Host)) {
                    // Only the copy is altered; Now stays Up, so the host reads as Up again once
                    // it is no longer judged degraded.
                    s.St = TargetStatus::State::Degraded;
                    s.SinceMs = since;
                }
    if (Holds && Holds->holdsInUse())
        for (TargetStatus& t : all) {
            // Set for every host once holds are in use, even for those not held at the moment.
            t.HoldsShown = true;
            if (const auto h = Holds->holding(t.Host)) {
                t.SilencedUntilMs = h->until.toMSecsSinceEpoch();
                t.SilencedBy = h->by;
            }
        }
    if (Paths)
        for (TargetStatus& t : all) {
            if (const auto good = Paths->lastGood(t.Host))
                t.LastGoodPath = shown(*good);
            if (const auto outage = Paths->atOutage(t.Host))
                t.OutagePath = shown(*outage);
        }
    return all;
}

std::optional<TargetStatus> MonitorStatus::uplink() const {
    if (!Watching || !Extra)
        return std::nullopt;
    return Extra->uplinkStatus();
}
