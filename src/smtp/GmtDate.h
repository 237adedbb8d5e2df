#pragma once

#include <QDateTime>
#include <QString>

// The Date header value, e.g. "Thu, 31 Dec 2026 23:30:00 GMT": the given local time moved to
// UTC by the C library's time zone (TZ), with English day and month names.
QString GmtDateText(const QDateTime& now);
