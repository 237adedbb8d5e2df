/*
 * Formats a local date and time as a mail Date header value in GMT, with the zone taken from the C
 * library and the names from fixed English tables.
 */
#include "smtp/GmtDate.h"

#include <ctime>

namespace {
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
} // namespace

QString GmtDateText(const QDateTime& now) {
    // The local wall time of `now`, moved to UTC by the C library's zone rules.
    const QDate d = now.date();
    const QTime t = now.time();
    std::tm local{};
    local.tm_year = d.year() - 1900;
    local.tm_mon = d.month() - 1;
    local.tm_mday = d.day();
    local.tm_hour = t.hour();
    local.tm_min = t.minute();
    local.tm_sec = t.second();
    // Lets mktime decide whether daylight saving time applies at that moment.
    local.tm_isdst = -1;
    tzset();
    std::time_t when = std::mktime(&local);
    std::tm utc{};
    if (when == std::time_t(-1) || gmtime_r(&when, &utc) == nullptr) {
        // Zone unreadable: a bias of 0.
        utc = local;
        // Qt counts Monday as 1 to Sunday as 7, while kDays starts with Sunday at 0, so 7 becomes
        // 0.
        utc.tm_wday = d.dayOfWeek() % 7;
    }
    return QString::asprintf("%s, %d %s %4d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7],
                             utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour,
                             utc.tm_min, utc.tm_sec);
}
