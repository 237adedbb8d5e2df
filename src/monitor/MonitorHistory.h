#pragma once

#include <QObject>

class DegradedSet;
class HistoryRecorder;
class LinkMonitor;
class TargetPaths;
class TargetSet;

// Feeds the link monitor's judged echoes, link changes and session starts and stops into the
// history. The window and the headless program each make one beside their monitor.
class MonitorHistory : public QObject {
    Q_OBJECT
public:
    MonitorHistory(LinkMonitor& monitor, HistoryRecorder& recorder, QObject* parent = nullptr);
    // The extra targets' echoes and link changes too, each named by its host.
    void addTargets(TargetSet& targets);
    // A host turned unusable, with why, and usable again: events apart from its outages.
    void addDegraded(DegradedSet& degraded);
    // The paths traced to them, each with its hops.
    void addPaths(TargetPaths& paths);

private:
    HistoryRecorder& Recorder;
};
