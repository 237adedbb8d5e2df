#pragma once

// Paths, headers and texts of the status page and its JSON API on the metrics address.
namespace StatusTexts {

inline constexpr char kPagePath[] = "/";
inline constexpr char kStatusPath[] = "/api/status";
inline constexpr char kHistoryPath[] = "/api/history";
inline constexpr char kHead[] = "HEAD";
inline constexpr char kAllow[] = "GET, HEAD";

inline constexpr char kHtmlType[] = "text/html; charset=utf-8";
inline constexpr char kJsonType[] = "application/json";
inline constexpr char kCsvType[] = "text/csv; charset=utf-8";

// The page has no script; its one style sheet is allowed by its hash (added at run time).
inline constexpr char kPagePolicy[] = "default-src 'none'; img-src 'self'; base-uri 'none'; "
                                      "form-action 'none'; frame-ancestors 'none'; style-src ";
inline constexpr char kApiPolicy[] = "default-src 'none'; frame-ancestors 'none'";
inline constexpr int kRefreshSeconds = 30;

// Chart ranges of the page (?range=), and the look-back windows of its figures.
inline constexpr char kRangeParameter[] = "range";
inline constexpr char kSessionRange[] = "session";
inline constexpr char kSessionLabel[] = "session";

// /api/history
inline constexpr char kTarget[] = "target";
inline constexpr char kFrom[] = "from";
inline constexpr char kTo[] = "to";
inline constexpr char kFormat[] = "format";
inline constexpr char kJson[] = "json";
inline constexpr char kCsv[] = "csv";
inline constexpr char kCsvHeader[] = "time,status,round_trip_ms";
inline constexpr char kCsvOk[] = "OK";
inline constexpr char kCsvLost[] = "LOST";
// A range with more echoes than an answer holds is answered per minute, or per hour when even
// its minutes are too many; the first CSV column is named by which.
inline constexpr char kMinuteResolution[] = "minute";
inline constexpr char kHourResolution[] = "hour";
inline constexpr char kSummaryCsvColumns[] = ",sent,received,min_ms,avg_ms,max_ms";
inline constexpr int kMaxRangeDays = 31;
// An answer is built whole before it is sent: 10000 rows are about 700 kB of JSON, so even 32
// clients that ask and never read hold some 22 MB, well inside the service's memory limit.
inline constexpr int kMaxRows = 10000;
inline constexpr qsizetype kMaxParameterChars = 64;

// Reasons of a 400, one line each.
inline constexpr char kUnknownParameter[] = "unknown parameter '%1'";
inline constexpr char kRepeatedParameter[] = "parameter '%1' given more than once";
inline constexpr char kBadTime[] =
    "'%1' is not a time: give seconds since 1970 or ISO 8601 (2026-01-31T12:00:00Z)";
inline constexpr char kEmptyRange[] = "'from' must be before 'to'";
inline constexpr char kRangeTooLong[] = "the range may span at most %1 days";
inline constexpr char kTooManyRows[] = "the range holds more than %1 rows: ask for a shorter one";
inline constexpr char kBadFormat[] = "format must be json or csv";
inline constexpr char kUnknownTarget[] = "'%1' is not a watched target (watched: %2)";
inline constexpr char kNameTarget[] = "name a target with target= (watched: %1)";
inline constexpr char kNoTargets[] = "none";
inline constexpr char kBadRange[] = "range must be one of %1";
inline constexpr char kHistoryOff[] = "the history is not available: %1";

// Page texts.
inline constexpr char kTitle[] = "Netvigil status";
inline constexpr char kUp[] = "UP";
inline constexpr char kDown[] = "DOWN";
inline constexpr char kDegraded[] = "DEGRADED";
inline constexpr char kUnknown[] = "unknown";
inline constexpr char kNoTargetsWatched[] = "No target is watched now.";
// The uplink's line: the same words as the list's lines.
inline constexpr char kUplinkDown[] = "Uplink DOWN (no witness answers)";
inline constexpr char kUplinkUp[] = "Uplink UP";
inline constexpr char kUplinkUnknown[] = "Uplink not yet known";
inline constexpr char kUplinkDownNote[] = "targets beyond it read DOWN whatever their own state";
inline constexpr char kWitnesses[] = "witnesses:";
// A DOWN host's last round trip is a past one: said with when it came.
inline constexpr char kLastReply[] = "last reply ";

} // namespace StatusTexts
