/*
 * Turns a host's echo results into Up and Down changes by counting failures and replies in a row.
 * Results enter through failed, replied and repliedLate, and the returned Change is reported once,
 * at the moment the state flips. Verdicts reached elsewhere enter through wentDown, cameUp and
 * answeredElsewhere, which set the state without counting.
 */
#include "monitor/TargetJudge.h"

#include "platform/Clock.h"

namespace {
// The times kept here are read by people (outage lines, alerts): kept in local time, and
// converted only when one is kept, so that an echo's verdict consults no time zone.
QDateTime kept(const QDateTime& at) {
    return at.toLocalTime();
}
} // namespace

void TargetJudge::start(int carriedFails) {
    St = TargetStatus::State::Unknown;
    Fails = carriedFails;
    Replies = 0;
    Answered = false;
    Since = Clock::current().now();
    // failed sets this time only when the count is 0, so a carried count needs one here. With
    // threshold 3 and 2 carried, the next failure goes down with the session's start as the
    // outage's start.
    FailingSince = carriedFails > 0 ? Since : QDateTime();
}

void TargetJudge::stop() {
    St = TargetStatus::State::Up;
}

TargetJudge::Change TargetJudge::failed(const QDateTime& sentAt) {
    Replies = 0;
    if (St == TargetStatus::State::Down)
        return Change::None;
    if (Fails == 0)
        FailingSince = kept(sentAt);
    if (++Fails < Threshold)
        return Change::None;
    goDown();
    return Change::WentDown;
}

void TargetJudge::goDown() {
    Fails = 0;
    Replies = 0;
    St = TargetStatus::State::Down;
    OutageStart = FailingSince.isValid() ? FailingSince : Clock::current().now();
    OutageEnd = QDateTime();
    Since = OutageStart;
}

TargetJudge::Change TargetJudge::replied(const QDateTime& at) {
    Fails = 0;
    Answered = true;
    if (St == TargetStatus::State::Up)
        return Change::None;
    if (St == TargetStatus::State::Down) {
        // With UpAfter 3, two replies leave the host down and the third brings it up; a failure in
        // between starts the count again.
        if (++Replies < UpAfter)
            return Change::None;
        OutageEnd = kept(at);
    }
    Replies = 0;
    St = TargetStatus::State::Up;
    Since = kept(at);
    return Change::CameUp;
}

TargetJudge::Change TargetJudge::repliedLate(const QDateTime& sentAt, const QDateTime& at) {
    // Equality counts: the echo that opened the outage was sent exactly at OutageStart, and its
    // late reply is valid evidence.
    if (St == TargetStatus::State::Down)
        return sentAt >= OutageStart ? replied(at) : Change::None;
    if (Fails > 0 && sentAt < FailingSince)
        return Change::None; // an earlier run's echo: this run stands
    return replied(at);
}

void TargetJudge::wentDown(const QDateTime& since) {
    FailingSince = since;
    goDown();
}

void TargetJudge::cameUp(const QDateTime& at) {
    const QDateTime when = at.isValid() ? at : Clock::current().now();
    if (St == TargetStatus::State::Down)
        OutageEnd = when;
    Answered = true;
    St = TargetStatus::State::Up;
    Since = when;
}

void TargetJudge::answeredElsewhere() {
    Answered = true;
    if (St == TargetStatus::State::Unknown)
        St = TargetStatus::State::Up;
}
