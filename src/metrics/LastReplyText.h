#pragma once

#include <QString>

#include <optional>

// How a round trip and a DOWN host's last reply read, the same on the status page and in the
// window: "38.0 ms", "last reply 12:03:07 UTC, 38.0 ms".
namespace LastReplyText {

// "0.026 ms" below 10 ms, "38.0 ms" above.
QString roundTrip(double ms);

// The reply's time in the zone given (Qt::UTC for the page, Qt::LocalTime for the window) with
// the zone's name; the date too when it is not the day of nowMs in that zone.
QString time(qint64 atMs, qint64 nowMs, Qt::TimeSpec zone);

// "last reply <when>, <round trip>": when is time()'s text, as the caller marks it up.
QString of(const QString& when, double roundTripMs);

} // namespace LastReplyText
