#pragma once

#include "daemon/DaemonHost.h"
#include "daemon/DaemonSettings.h"
#include "daemon/ListOutput.h"
#include "monitor/MonitorSession.h"

#include <QObject>
#include <memory>

class FleetService;
class LinkMetrics;
class MetricsServer;
struct DaemonOptions;

// The headless program: the monitoring session bound to the settings file and standard output,
// with the program's own start-up order, options and signals. Without ICMP permission it runs
// only for a main host written as a URL.
class Netvigild : public QObject {
    Q_OBJECT
public:
    Netvigild();
    ~Netvigild() override;

    // Directory, log lock, start line, settings, metrics, and the start of monitoring.
    // Returns -1 when the program runs on, else the exit code (the reason was printed).
    int start(const DaemonOptions& options);

    // SIGHUP: the log is opened again by name (after rotation) and Netvigil.conf read again
    // where that is safe; monitoring goes on.
    void Reload();

    // SIGTERM, SIGINT: the session-end stop line, exit.
    void EndSession();

    LinkMonitor& monitor() { return Session.Monitor(); }
    LinkMetrics* metrics() const { return Session.Metrics(); }
    MetricsServer* metricsServer() const { return Session.MetricsHttp(); }

private:
    int refuse(int code, const QString& message);
    int stopEarly(int code, const QString& message);
    void startMetrics(const DaemonOptions& options);
    void startFleet();

    DaemonSettings Settings;
    ListOutput Out;
    DaemonHost Host;
    MonitorSession Session;
    std::unique_ptr<FleetService> Fleet; // goes before the server it feeds
};
