#pragma once

#include "icmp/PathTracer.h"
#include "icmp/TracedPath.h"
#include "monitor/EchoOutcome.h"
#include "monitor/PathSettings.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The path to each watched host: a last good one, taken when the host first answers and every
// few minutes while it stays up, and one taken at the first failed echo of a suspected outage,
// compared with it. The traces run beside the echoes, never in their way; a route change while
// up is a line and a signal.
class TargetPaths : public QObject {
    Q_OBJECT
public:
    // The longest an alert waits for its outage's trace.
    static constexpr int kAlertWaitMs = 5000;

    explicit TargetPaths(QObject* parent = nullptr);
    ~TargetPaths() override;

    void setSettings(const PathSettings& settings);
    const PathSettings& settings() const { return Settings; }
    // Tests trace faster and more often.
    void setTracerLimits(const PathTracer::Limits& limits);
    void setPeriodMs(int ms) { PeriodOverrideMs = ms; }

    // Every trace ends without a word and every host is forgotten.
    void stop();
    // The hosts traced; the others are forgotten, and their news ignored.
    void keepHosts(const QStringList& hosts);

    // The news of one host.
    void judged(const QString& host, const EchoOutcome& outcome);
    void wentDown(const QString& host);
    void cameUp(const QString& host);

    // What the DOWN line adds (separator included); "" while the outage's trace runs, and the
    // line then follows on its own when it ends.
    QString downSuffix(const QString& host);
    // The same as a line of its own, for a DOWN line whose text stays as it is (the main host's).
    QString downLine(const QString& host);
    // Every form of where the path stops now, longest first; empty when no outage trace ended.
    QStringList outageForms(const QString& host) const;
    // Runs then at once when no outage trace of host runs, else when it ends or after
    // kAlertWaitMs, whichever comes first; dropped when the host comes up meanwhile.
    void whenOutageTraced(const QString& host, std::function<void()> then);

    std::optional<TracedPath> lastGood(const QString& host) const;
    std::optional<TracedPath> atOutage(const QString& host) const;

signals:
    void line(const QString& text);
    void routeChanged(const QString& host, int hop);
    // Each trace kept as it ends; outage: taken for a suspected outage; changedAtHop: a last
    // good path whose routers differ from the one before from that hop on (else 0).
    void traced(const QString& host, const TracedPath& path, bool outage, int changedAtHop);

private:
    struct Host;
    Host& hostOf(const QString& host);
    const Host* find(const QString& host) const;
    void startTrace(const QString& host, bool outage);
    void traceEnded(const QString& host, bool outage, const TracedPath& path);
    void runWaiting(Host& h);
    void check();
    int periodMs() const;

    PathSettings Settings;
    int PeriodOverrideMs = 0;
    std::unique_ptr<PathTracer> Tracer;
    QTimer Checker;
    std::map<QString, std::unique_ptr<Host>> Hosts;
    QSet<QString> Watched;
};
