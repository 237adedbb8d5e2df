#pragma once

// The history's file names and the lines it shows in the event list and the log.
namespace HistoryTexts {
inline constexpr char kFileName[] = "Netvigil.db";
inline constexpr char kDamagedSuffix[] = ".bad";

inline constexpr char kOpenFailed[] = "History off: cannot open Netvigil.db: ";
inline constexpr char kWriteFailed[] = "History: cannot write Netvigil.db: ";
inline constexpr char kKeptAside[] =
    "History: Netvigil.db was damaged; kept as %1, a new one started";
// %1: max_mb, %2: the oldest raw echo kept (its local date and time).
inline constexpr char kBoundReached[] =
    "Netvigil.db reached max_mb=%1: raw echoes before %2 removed; minute summaries kept";
inline constexpr char kBoundDateFormat[] = "yyyy-MM-dd HH:mm";
// The open failure's reason when a damaged file could not be moved aside: it stays as it is.
inline constexpr char kNotKept[] =
    "damaged (%1) and could not be kept aside (%2); it is left as it is";

// Netvigil.conf
inline constexpr char kKeepDaysKey[] = "history/keep_days";
inline constexpr char kKeepDaysFastKey[] = "history/keep_days_fast";
inline constexpr char kMaxMbKey[] = "history/max_mb";

// After the tray's own text: " | 23 ms", " | lost", ", 1h loss 0.5%".
inline constexpr char kTrayRoundTrip[] = " | %1 ms";
inline constexpr char kTrayLost[] = " | lost";
inline constexpr char kTrayHourLoss[] = ", 1h loss %1%";

// The CSV export.
inline constexpr char kCsvHeader[] = "time,status,round_trip_ms";
inline constexpr char kCsvOk[] = "OK";
inline constexpr char kCsvLost[] = "LOST";
// The Statistics window.
inline constexpr char kStatisticsTitle[] = "Statistics";
inline constexpr char kTrayMenuStatistics[] = "Statistics";
inline constexpr char kRangeCaption[] = "Range:";
inline constexpr const char* kRangeNames[] = {"Session", "1 hour", "24 hours", "7 days", "30 days"};
inline constexpr char kExportCsv[] = "Export CSV";
inline constexpr char kExportCaption[] = "Export CSV";
inline constexpr char kExportFilter[] = "CSV files (*.csv)";
inline constexpr char kExportFailed[] = "Cannot export to %1: %2";
inline constexpr char kSent[] = "Sent";
inline constexpr char kReceived[] = "Received";
inline constexpr char kLoss[] = "Loss";
inline constexpr char kRoundTrip[] = "Round trip min/avg/max/mdev";
inline constexpr char kOutages[] = "Outages";
inline constexpr char kDownTime[] = "Down time";
inline constexpr char kLongestDown[] = "Longest outage";
inline constexpr char kAvailability[] = "Availability";
// Up but unusable, apart from down time; shown only for a range that holds some.
inline constexpr char kDegradedTime[] = "Degraded time";
inline constexpr char kNoValue[] = "-";
inline constexpr char kRoundTripAxis[] = "Round trip (ms)";
// A host down now, in the target chooser.
inline constexpr char kTargetDown[] = "%1 (DOWN)";
inline constexpr char kHoverHint[] =
    "Point at the chart for its value; drag to zoom, right-click to return to the range.";
inline constexpr char kHoverEcho[] = "%1: %2 ms";
inline constexpr char kHoverNoEcho[] = "%1: no reply";
inline constexpr char kHoverLost[] = ", %1 lost";
inline constexpr char kHoverDown[] = ", link down";
inline constexpr char kHoverDegraded[] = ", link degraded";
// A column's figures when zoomed out: its span, then its round trips when any came.
inline constexpr char kHoverColumn[] = "%1 - %2: %3 sent, %4 lost (%5 %)";
inline constexpr char kHoverSpread[] = ", median %1 ms, 10-90 % %2-%3 ms, min/max %4/%5 ms";
inline constexpr char kHoverNothing[] = "%1: nothing sent";
inline constexpr char kTargetCaption[] = "Target:";
// The target's newest paths under its figures: when each was taken, then its hops.
inline constexpr char kLastGoodPath[] = "Last good path (%1): %2";
inline constexpr char kOutagePath[] = "At the outage (%1): %2";
inline constexpr char kHopSeparator[] = " > ";
inline constexpr char kQuietHop[] = "quiet";
inline constexpr char kSilentHop[] = "silent";
// The span the figures hold, up to now while the window follows the range.
inline constexpr char kFiguresSpan[] = "From %1 to %2";
inline constexpr char kLegendMinMax[] = "min-max";
inline constexpr char kLegendTenNinety[] = "10-90 %";
inline constexpr char kLegendMedian[] = "median, loss:";
} // namespace HistoryTexts
