#include "monitor/MonitorHistory.h"

#include "history/HistoryRecorder.h"
#include "monitor/LinkMonitor.h"

MonitorHistory::MonitorHistory(LinkMonitor& monitor, HistoryRecorder& recorder, QObject* parent)
    : QObject(parent) {
    HistoryRecorder* r = &recorder;
    connect(&monitor, &LinkMonitor::EchoJudged, r, [r](const EchoOutcome& o) {
        EchoRecord e;
        e.TimeMs = o.Time.toMSecsSinceEpoch();
        e.Target = o.Target;
        e.IpStatus = o.Success ? 0 : o.IpStatus;
        e.RoundTripUs = o.RoundTripUs;
        e.Ttl = o.Ttl;
        r->recordEcho(e);
    });
    connect(&monitor, &LinkMonitor::LinkWentDown, r,
            [r](const QString& target) { r->recordEvent(LinkEvent::LinkDown, target); });
    connect(&monitor, &LinkMonitor::LinkCameUp, r,
            [r](const QString& target) { r->recordEvent(LinkEvent::LinkUp, target); });
    connect(&monitor, &LinkMonitor::SessionStarted, r,
            [r](const QString& target) { r->recordEvent(LinkEvent::SessionStarted, target); });
    connect(&monitor, &LinkMonitor::SessionStopped, r,
            [r](const QString& target) { r->recordEvent(LinkEvent::SessionStopped, target); });
}
