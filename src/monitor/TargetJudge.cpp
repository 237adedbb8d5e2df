#include "monitor/TargetJudge.h"

#include "platform/Clock.h"

void TargetJudge::start() {
    St = TargetStatus::State::Unknown;
    Fails = 0;
    Answered = false;
    FailingSince = QDateTime();
    Since = Clock::current().now();
}

TargetJudge::Change TargetJudge::failed(const QDateTime& sentAt) {
    if (St == TargetStatus::State::Down)
        return Change::None;
    if (Fails == 0)
        FailingSince = sentAt;
    if (++Fails < Threshold)
        return Change::None;
    Fails = 0;
    St = TargetStatus::State::Down;
    OutageStart = FailingSince.isValid() ? FailingSince : Clock::current().now();
    OutageEnd = QDateTime();
    Since = OutageStart;
    return Change::WentDown;
}

TargetJudge::Change TargetJudge::replied(const QDateTime& at) {
    Fails = 0;
    Answered = true;
    if (St == TargetStatus::State::Up)
        return Change::None;
    if (St == TargetStatus::State::Down)
        OutageEnd = at;
    St = TargetStatus::State::Up;
    Since = at;
    return Change::CameUp;
}
