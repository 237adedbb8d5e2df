#pragma once

#include <QObject>

class LinkMetrics;
class LinkMonitor;

// Feeds a monitor's announcements into the metrics; lives as long as the monitor.
class MonitorMetrics : public QObject {
    Q_OBJECT
public:
    MonitorMetrics(LinkMonitor& monitor, LinkMetrics& metrics);
};
