/*
 * Folds single echoes or whole summaries into running totals, so merged ones keep the same
 * figures.
 */
#include "history/MinuteSummary.h"

#include <algorithm>

void MinuteSummary::addEcho(bool replied, qint64 roundTripUs) {
    ++Sent;
    if (!replied)
        return;
    ++Received;
    Sum += roundTripUs;
    Sum2 += roundTripUs * roundTripUs;
    Min = Min < 0 ? roundTripUs : std::min(Min, roundTripUs);
    Max = std::max(Max, roundTripUs);
    Histogram.add(roundTripUs);
}

void MinuteSummary::add(const MinuteSummary& other) {
    Sent += other.Sent;
    Received += other.Received;
    Sum += other.Sum;
    Sum2 += other.Sum2;
    // A side without replies holds -1, which would win the minimum but loses the maximum by
    // itself.
    if (other.Min >= 0)
        Min = Min < 0 ? other.Min : std::min(Min, other.Min);
    Max = std::max(Max, other.Max);
    Histogram.add(other.Histogram);
}
