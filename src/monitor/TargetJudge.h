#pragma once

#include "metrics/LinkStateView.h"

#include <QDateTime>

// One host's state by the monitor's rule: down after `threshold` failed echoes in a row, up at
// the first reply; the first reply of a session reports up. Failures after down no longer count.
class TargetJudge {
public:
    enum class Change { None, WentDown, CameUp };

    explicit TargetJudge(int threshold) : Threshold(threshold) {}

    void start(); // a new session: state unknown, the first reply reports up
    // sentAt: when the failed echo was sent, the outage's start if it is the first of the run.
    Change failed(const QDateTime& sentAt);
    Change replied(const QDateTime& at);

    TargetStatus::State state() const { return St; }
    bool down() const { return St == TargetStatus::State::Down; }
    int failCount() const { return Fails; }
    // A reply came since the start.
    bool answered() const { return Answered; }
    QDateTime since() const { return Since; }
    QDateTime outageStart() const { return OutageStart; }
    QDateTime outageEnd() const { return OutageEnd; }

private:
    int Threshold;
    TargetStatus::State St = TargetStatus::State::Unknown;
    int Fails = 0;
    bool Answered = false;
    QDateTime FailingSince;
    QDateTime Since;
    QDateTime OutageStart;
    QDateTime OutageEnd;
};
