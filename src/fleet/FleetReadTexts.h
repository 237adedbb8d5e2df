/*
 * Holds the configuration keys, request parts and message templates of the fleet code as
 * compile-time constants, so the wording stays apart from the logic. The code that uses a template
 * fills its %1 with QString::arg.
 */
#pragma once

// Keys of [fleet] in Netvigil.conf and the reader's own words for a site that gave nothing.
namespace FleetReadTexts {

inline constexpr char kSitesKey[] = "fleet/sites";
inline constexpr char kRefreshKey[] = "fleet/refresh_seconds";
inline constexpr char kAgreeKey[] = "fleet/agree";
inline constexpr char kCaFileKey[] = "fleet/ca_file";

inline constexpr char kHttp[] = "http";
inline constexpr char kHttps[] = "https";
// The path is fixed: a site address in the configuration may carry no path but a lone slash.
inline constexpr char kStatusPath[] = "/api/status";
inline constexpr char kUserAgent[] = "netvigild-fleet";

inline constexpr char kBadSite[] =
    "Netvigil.conf: fleet/sites: '%1' is not a status address (http://host:port or "
    "https://host:port); left out";
// Two entries are the same when host, port and TLS use agree, even if they are spelled
// differently.
inline constexpr char kRepeatedSite[] = "Netvigil.conf: fleet/sites: '%1' is named twice";
inline constexpr char kTooManySites[] =
    "Netvigil.conf: fleet/sites: more than %1 sites; the rest are left out";
inline constexpr char kNeedsMetrics[] =
    "[fleet] is set, but no metrics address is served ([metrics] listen= or --metrics): no "
    "fleet page";

// Seconds are rounded up from limits in milliseconds, so a bound of 1500 ms reads as 2 s.
inline constexpr char kNoConnection[] = "no connection within %1 s";
inline constexpr char kNoAnswer[] = "no answer within %1 s";
inline constexpr char kTooSlow[] = "the answer took over %1 s";
// Also said when the head runs over its own limit; %1 is the body limit in both cases.
inline constexpr char kTooLarge[] = "the answer is over %1 KiB";
inline constexpr char kHttpStatus[] = "answered HTTP %1";
inline constexpr char kBadHead[] = "not an HTTP answer";
inline constexpr char kBadChunks[] = "a broken chunked body";
inline constexpr char kCutShort[] = "the answer ended early";
inline constexpr char kNoTls[] = "TLS is not available here";
inline constexpr char kCaUnreadable[] = "the ca_file holds no readable certificate: %1";
inline constexpr char kNotStatus[] = "not a status answer: %1";
inline constexpr char kTooDeep[] = "JSON nested deeper than %1";
inline constexpr char kNoTargets[] = "no \"targets\" list";

} // namespace FleetReadTexts
