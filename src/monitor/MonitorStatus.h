#pragma once

#include "metrics/LinkStateView.h"

#include <QObject>

class LinkMonitor;

// What the monitor knows of its target for the status page: the state, since when, the last
// round trip. Follows the monitor's announcements; lives as long as the monitor.
class MonitorStatus : public QObject, public LinkStateView {
    Q_OBJECT
public:
    explicit MonitorStatus(LinkMonitor& monitor);

    QVector<TargetStatus> targets() const override;

private:
    void change(TargetStatus::State state, qint64 sinceMs);

    TargetStatus Now;
    bool Watching = false; // a session has started since the program did
};
