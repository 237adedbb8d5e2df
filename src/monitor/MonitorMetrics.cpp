#include "monitor/MonitorMetrics.h"

#include "metrics/LinkMetrics.h"
#include "monitor/LinkMonitor.h"

MonitorMetrics::MonitorMetrics(LinkMonitor& monitor, LinkMetrics& metrics) : QObject(&monitor) {
    LinkMetrics* m = &metrics;
    connect(&monitor, &LinkMonitor::SessionStarted, this,
            [m](const QString& target) { m->sessionStarted(target); });
    connect(&monitor, &LinkMonitor::SessionStopped, this, [m] { m->sessionStopped(); });
    connect(&monitor, &LinkMonitor::EchoJudged, this,
            [m](const EchoOutcome& o) { m->echoJudged(o.Success, o.RoundTripUs, o.Time); });
    const LinkMonitor* source = &monitor;
    connect(&monitor, &LinkMonitor::LinkWentDown, this,
            [m, source] { m->linkWentDown(source->OutageStart()); });
    connect(&monitor, &LinkMonitor::LinkCameUp, this,
            [m, source] { m->linkCameUp(source->OutageEnd()); });
}
