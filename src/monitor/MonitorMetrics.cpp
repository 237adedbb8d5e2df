/*
 * Passes the signals of the main monitor and, when given, of the target set on to the metrics. The
 * object is the monitor's child and the context of its connections, so they end with it; the
 * metrics and the target set are held by plain pointer and must be alive whenever a signal
 * arrives. Under the fast rule a target's echo is passed on twice, once as an echo and once for
 * its loss runs.
 */
#include "monitor/MonitorMetrics.h"

#include "metrics/LinkMetrics.h"
#include "monitor/LinkMonitor.h"
#include "monitor/TargetSet.h"
#include "monitor/TargetWatch.h"

MonitorMetrics::MonitorMetrics(LinkMonitor& monitor, LinkMetrics& metrics, const TargetSet* targets)
    : QObject(&monitor) {
    LinkMetrics* m = &metrics;
    const LinkMonitor* source = &monitor;
    // The extra targets are read at each start: the settings take effect there.
    connect(&monitor, &LinkMonitor::SessionStarted, this, [m, targets](const QString& target) {
        // Slots run in the order they were connected, so this one sees the set already started by
        // MonitorSession's own SessionStarted slot, connected earlier.
        if (targets) {
            m->setExtraTargets(targets->running() ? targets->hosts() : QStringList());
            m->setUplink(targets->uplinkUp());
        }
        m->sessionStarted(target);
    });
    connect(&monitor, &LinkMonitor::SessionStopped, this, [m] { m->sessionStopped(); });
    connect(&monitor, &LinkMonitor::EchoJudged, this,
            [m](const EchoOutcome& o) { m->echoJudged(o.Success, o.RoundTripUs, o.Time); });
    connect(&monitor, &LinkMonitor::LinkWentDown, this,
            [m, source] { m->linkWentDown(source->OutageStart()); });
    connect(&monitor, &LinkMonitor::LinkCameUp, this,
            [m, source] { m->linkCameUp(source->OutageEnd()); });
    if (!targets)
        return;

    connect(targets, &TargetSet::EchoJudged, this, [m, targets](const EchoOutcome& o) {
        m->targetEchoJudged(o.Target, o.Success, o.RoundTripUs, o.Time);
        // Looked up at each echo, so a changed rule counts without connecting again.
        if (targets->settings().Fast)
            m->lossRunEcho(o.Target,
                           o.Success ? LinkMetrics::RunEcho::Answered : LinkMetrics::RunEcho::Lost);
    });
    // The fast rule's echoes of the main host, and every late reply, for the loss runs.
    connect(targets, &TargetSet::WatchZeroChanged, this, [this, m](TargetWatch* w) {
        // Null means there is no such watch now. The connection is made on the watch itself and
        // goes when the watch is destroyed.
        if (w)
            connect(w, &TargetWatch::judged, this, [m](const EchoOutcome& o) {
                m->lossRunEcho(o.Target, o.Success ? LinkMetrics::RunEcho::Answered
                                                   : LinkMetrics::RunEcho::Lost);
            });
    });
    connect(targets, &TargetSet::EchoAnsweredLate, this, [m](const EchoOutcome& o) {
        m->lossRunEcho(o.Target, LinkMetrics::RunEcho::AnsweredLate);
    });
    connect(targets, &TargetSet::LinkWentDown, this, [m, targets](const QString& host) {
        m->targetWentDown(host, targets->outageStart(host));
    });
    connect(targets, &TargetSet::LinkCameUp, this,
            [m, targets](const QString& host) { m->targetCameUp(host, targets->outageEnd(host)); });
    connect(targets, &TargetSet::UplinkChanged, this, [m](bool up) { m->setUplink(up); });
}
