/*
 * Keeps the running figures of one target from two kinds of input: echoJudged() counts echoes and
 * fills the histogram, while wentDown() and cameUp() move the state and measure outages. They meet
 * in FailRunStart and LastReply, which date an outage's ends when the caller gives no time. Closed
 * outages add up in DownSecondsClosed; downSeconds() adds the open one.
 */
#include "metrics/TargetSeries.h"

#include "platform/Clock.h"

#include <algorithm>

void TargetSeries::restart() {
    endDownTime({});
    Up = true;
    FailRunStart = QDateTime();
}

void TargetSeries::echoJudged(bool success, std::int64_t roundTripUs, const QDateTime& time) {
    LastEcho = static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
    if (!success) {
        ++EchoesFailed;
        if (!FailRunStart.isValid())
            FailRunStart = time;
        return;
    }
    ++EchoesOk;
    LastReply = time;
    FailRunStart = QDateTime();
    const std::uint64_t us = std::uint64_t(std::max<std::int64_t>(roundTripUs, 0));
    const double seconds = double(us) / 1e6;
    RoundTripSumUs += us;
    // Buckets are cumulative: a 3 ms reply raises each bound from 0.005 up, 11 of the 16; one over
    // 10 s raises none and shows only in EchoesOk and the sum.
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i])
            ++BucketCounts[i];
}

void TargetSeries::wentDown(const QDateTime& since) {
    if (!Up)
        return;
    ++TransitionsDown;
    Up = false;
    const QDateTime now = Clock::current().now();
    const QDateTime start = since.isValid() ? since : FailRunStart;
    DownSince = start.isValid() && start < now ? start : now;
}

void TargetSeries::cameUp(const QDateTime& at) {
    // The session's first report of the link (up, as assumed at its start) is no change.
    if (Up)
        return;
    ++TransitionsUp;
    // A reply from before the outage cannot mark its end.
    const QDateTime reply = LastReply.isValid() && LastReply >= DownSince ? LastReply : QDateTime();
    endDownTime(at.isValid() ? at : reply);
    Up = true;
}

void TargetSeries::endDownTime(const QDateTime& at) {
    const QDateTime end = at.isValid() ? at : Clock::current().now();
    if (DownSince.isValid())
        DownSecondsClosed += qMax<qint64>(0, DownSince.msecsTo(end)) / 1000.0;
    DownSince = QDateTime();
}

double TargetSeries::downSeconds() const {
    double open = 0;
    if (DownSince.isValid())
        open = qMax<qint64>(0, DownSince.msecsTo(Clock::current().now())) / 1000.0;
    return DownSecondsClosed + open;
}
