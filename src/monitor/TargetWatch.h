#pragma once

#include "icmp/ProbeTransport.h"
#include "monitor/EchoOutcome.h"
#include "monitor/TargetJudge.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

// One host watched beside the main one: sends its echoes through HostEchoes and judges them.
// The schedule and the rule are the subclass's; the reports are the same for both.
class TargetWatch : public QObject {
    Q_OBJECT
public:
    TargetWatch(const QString& host, int threshold, ProbeTransport& probes, QObject* parent);

    const QString& host() const { return Host; }
    const TargetJudge& judge() const { return Judge; }
    std::optional<double> lastRoundTripMs() const { return LastRoundTripMs; }
    // When the last reply came (UTC ms).
    std::optional<qint64> lastReplyMs() const { return LastReplyMs; }
    // Why the last echo failed when it never left (its name did not resolve); "" otherwise.
    const QString& reason() const { return Reason; }
    // What the transport said of the echo being reported (valid from the first verdict on).
    const ProbeTransport::Result& lastResult() const { return LastResult; }

    // Replies in a row before a host that was down counts as up (1 unless set).
    void setUpAfter(int replies) { Judge.setUpAfter(replies); }

    virtual void start() = 0;
    // Every echo out is dropped: no outcome follows.
    virtual void stop() = 0;

signals:
    // The state change comes before the echo that caused it, as the main host's does.
    void wentDown();
    void cameUp();
    void judged(const EchoOutcome& outcome);
    // A reply to an echo already judged lost (outcome.Late), after that echo's judged().
    void answeredLate(const EchoOutcome& outcome);
    // Each second the host stays down.
    void downTick(int downTicks);

protected:
    EchoOutcome outcomeOf(const ProbeTransport::Result& result, bool success, const QDateTime& now);
    // One echo's verdict: the judge's rule, then the reports.
    void verdict(const ProbeTransport::Result& result, bool success, const QDateTime& sentAt);
    // A reply to an echo judged lost: the host answers, slowly. The loss was reported by
    // verdict() already, or is given here (lost) and reported first without counting.
    void lateVerdict(const QString& address, std::int64_t roundTripUs, const QDateTime& sentAt,
                     const ProbeTransport::Result* lost = nullptr);

    const QString Host;
    ProbeTransport& Probes;
    TargetJudge Judge;
    std::optional<double> LastRoundTripMs;
    std::optional<qint64> LastReplyMs;
    QString Reason;
    ProbeTransport::Result LastResult;
};
