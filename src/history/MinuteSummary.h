#pragma once

#include "history/RoundTripHistogram.h"

#include <QMetaType>
#include <QtGlobal>

// One target's echoes of one minute as the summaries table keeps them: sent, received, the
// round trips' min, max, sum and sum of squares (us) and their histogram.
struct MinuteSummary {
    static constexpr qint64 kMinuteMs = 60000;

    qint64 Sent = 0, Received = 0, Sum = 0, Sum2 = 0;
    qint64 Min = -1, Max = -1; // -1 while nothing replied
    RoundTripHistogram Histogram;

    void addEcho(bool replied, qint64 roundTripUs);
    void add(const MinuteSummary& other);

    // The minute holding ms (floored, also before 1970).
    static qint64 minuteOf(qint64 ms) { return ms / kMinuteMs - (ms % kMinuteMs != 0 && ms < 0); }
};

Q_DECLARE_METATYPE(MinuteSummary)
