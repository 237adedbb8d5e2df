#pragma once

#include "metrics/LinkStateView.h"

#include <QDateTime>

// One host's state by the monitor's rule: down after `threshold` failed echoes in a row, up at
// the first reply (or after `upAfter` replies in a row); the first reply of a session reports
// up. Failures after down no longer count. The main host and every other host are judged by it,
// each with its own threshold.
class TargetJudge {
public:
    enum class Change { None, WentDown, CameUp };

    explicit TargetJudge(int threshold, int upAfter = 1)
        : Threshold(threshold), UpAfter(upAfter < 1 ? 1 : upAfter) {}

    // A new session: state unknown, the first reply reports up. Failures counted before it
    // (the main host keeps its count from one session to the next) count on from now.
    void start(int carriedFails = 0);
    // The session is over: no first check is pending and the host counts as up; the count
    // of failures is kept.
    void stop();
    // sentAt: when the failed echo was sent, the outage's start if it is the first of the run.
    Change failed(const QDateTime& sentAt);
    Change replied(const QDateTime& at);
    // A reply that came after its echo (sent at sentAt) was judged failed: the host answers.
    // It ends the run of failures that echo belongs to, or the outage it belongs to, as a reply
    // would; a late reply to an echo sent before the run or the outage began proves nothing of
    // it and changes nothing.
    Change repliedLate(const QDateTime& sentAt, const QDateTime& at);

    // Another judge's verdicts taken as this one's (the host watched by a faster rule).
    void wentDown(const QDateTime& since);
    void cameUp(const QDateTime& at);
    // A reply that another judge already reported: the first check is over.
    void answeredElsewhere();

    TargetStatus::State state() const { return St; }
    bool down() const { return St == TargetStatus::State::Down; }
    // No reply or outage yet this session: the first reply is reported up.
    bool firstCheck() const { return St == TargetStatus::State::Unknown; }
    int failCount() const { return Fails; }
    int threshold() const { return Threshold; }
    int upAfter() const { return UpAfter; }
    void setUpAfter(int replies) { UpAfter = replies < 1 ? 1 : replies; }
    // A reply came since the start.
    bool answered() const { return Answered; }
    QDateTime since() const { return Since; }
    QDateTime outageStart() const { return OutageStart; }
    QDateTime outageEnd() const { return OutageEnd; }

private:
    void goDown();

    int Threshold;
    int UpAfter;
    TargetStatus::State St = TargetStatus::State::Unknown;
    int Fails = 0;
    int Replies = 0; // in a row while down
    bool Answered = false;
    QDateTime FailingSince;
    QDateTime Since;
    QDateTime OutageStart;
    QDateTime OutageEnd;
};
