#pragma once

#include "metrics/LinkStateView.h"

#include <QObject>

class AlertPolicy;
class LinkMonitor;
class DegradedSet;
class TargetPaths;
class TargetSet;

// What the monitor knows of its target for the status page: the state, since when, the last
// round trip. Follows the monitor's announcements; lives as long as the monitor.
class MonitorStatus : public QObject, public LinkStateView {
    Q_OBJECT
public:
    // targets: the hosts watched beside the main one (may be null), listed after it.
    // degraded: the hosts judged unusable although up (may be null).
    explicit MonitorStatus(LinkMonitor& monitor, const TargetSet* targets = nullptr,
                           const DegradedSet* degraded = nullptr);

    QVector<TargetStatus> targets() const override;
    std::optional<TargetStatus> uplink() const override;
    // The extra targets' paths (may be null).
    void setPaths(const TargetPaths* paths) { Paths = paths; }
    // Whose alerts are held now, and until when (may be null).
    void setHolds(const AlertPolicy* holds) { Holds = holds; }

private:
    void change(TargetStatus::State state, qint64 sinceMs);

    TargetStatus Now;
    bool Watching = false; // a session has started since the program did
    const TargetSet* Extra;
    const DegradedSet* Unusable;
    const TargetPaths* Paths = nullptr;
    const AlertPolicy* Holds = nullptr;
};
