#pragma once

#include "icmp/ProbeTransport.h"
#include "monitor/EchoOutcome.h"
#include "monitor/TargetJudge.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

// One host watched: sends its probes through a transport and judges them.
// The schedule and the rule are the subclass's; the reports are the same for both.
class TargetWatch : public QObject {
    Q_OBJECT
public:
    TargetWatch(const QString& host, int threshold, ProbeTransport& probes, QObject* parent);

    const QString& host() const { return Host; }
    const TargetJudge& judge() const { return Judge; }
    std::optional<double> lastRoundTripMs() const { return LastRoundTripMs; }
    // Why the last echo failed when it never left (its name did not resolve); "" otherwise.
    const QString& reason() const { return Reason; }

    virtual void start() = 0;
    // Every echo out is dropped: no outcome follows.
    virtual void stop() = 0;

signals:
    // The state change comes before the echo that caused it, as the main host's does.
    void wentDown();
    void cameUp();
    void judged(const EchoOutcome& outcome);
    // Each second the host stays down.
    void downTick(int downTicks);

protected:
    // One echo's verdict: the judge's rule, then the reports.
    void verdict(const ProbeTransport::Result& result, bool success, const QDateTime& sentAt);

    const QString Host;
    ProbeTransport& Probes;
    TargetJudge Judge;
    std::optional<double> LastRoundTripMs;
    QString Reason;
};
