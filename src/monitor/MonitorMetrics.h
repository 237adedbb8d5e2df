#pragma once

#include <QObject>

class LinkMetrics;
class LinkMonitor;
class TargetSet;

// Feeds a monitor's announcements, and those of the hosts watched beside its own (when
// given), into the metrics; lives as long as the monitor.
class MonitorMetrics : public QObject {
    Q_OBJECT
public:
    MonitorMetrics(LinkMonitor& monitor, LinkMetrics& metrics, const TargetSet* targets = nullptr);
};
