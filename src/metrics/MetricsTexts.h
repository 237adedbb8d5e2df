/*
 * Constants shared by the code that serves metrics and the code that reads its settings. Metric
 * names come in pairs with their help text, while the later strings are configuration keys and
 * message templates. The templates hold numbered markers for QString::arg, so their order and
 * count must match the arguments passed. Being inline constexpr, the arrays can be included in
 * several sources and still have one definition.
 */
#pragma once

// Names, help texts and fixed strings of the Prometheus exposition.
namespace MetricsTexts {

inline constexpr char kPath[] = "/metrics";
// The version is that of the Prometheus text format, not of this program; a scraper picks its
// parser by this header.
inline constexpr char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// Absent and 0 mean different things here: without a session there is no sample, so a stopped
// monitor does not look like a link that is down.
inline constexpr char kLinkUp[] = "netvigil_link_up";
inline constexpr char kLinkUpHelp[] =
    "Whether the link to each target is up (1) or down (0); absent while no session runs.";
inline constexpr char kLinkDegraded[] = "netvigil_link_degraded";
inline constexpr char kLinkDegradedHelp[] =
    "Whether each target judged for it answers but is unusable (1: too much loss or too slow).";
inline constexpr char kSilenced[] = "netvigil_silenced";
inline constexpr char kSilencedHelp[] =
    "Whether each target's alerts are held by a maintenance window or a silence (1) or not (0).";
// These replies are already counted as lost echoes, so adding this counter to the losses would
// count them twice.
inline constexpr char kRepliesDropped[] = "netvigil_icmp_replies_dropped_total";
inline constexpr char kRepliesDroppedHelp[] =
    "Echo replies the kernel dropped for a full receive queue (each counted as a lost echo).";
inline constexpr char kUplinkUp[] = "netvigil_uplink_up";
inline constexpr char kUplinkUpHelp[] =
    "Whether any witness beyond our own uplink answers (1) or none does (0); absent while no "
    "witness is set or no session runs.";
inline constexpr char kEchoes[] = "netvigil_echoes_total";
inline constexpr char kEchoesHelp[] = "Echo requests judged, by target and result.";
inline constexpr char kRoundTrip[] = "netvigil_echo_round_trip_seconds";
inline constexpr char kRoundTripHelp[] = "Round-trip time of answered echoes, by target.";
inline constexpr char kLossRuns[] = "netvigil_loss_runs";
inline constexpr char kLossRunsHelp[] =
    "Runs of lost echoes in a row, by target and length (hosts judged by the fast rule).";
inline constexpr char kTransitions[] = "netvigil_link_transitions_total";
inline constexpr char kTransitionsHelp[] = "Link state changes, by target and direction.";
inline constexpr char kDownSeconds[] = "netvigil_link_down_seconds_total";
inline constexpr char kDownSecondsHelp[] =
    "Time the link to each target has spent down: each confirmed outage from its first failed "
    "echo to its first reply.";
inline constexpr char kAlertMessages[] = "netvigil_alert_messages_total";
inline constexpr char kAlertMessagesHelp[] = "SMS alert messages, by result.";
inline constexpr char kAlertFailures[] = "netvigil_alert_failures_total";
inline constexpr char kAlertFailuresHelp[] =
    "Failed SMS alert messages, by the kind of failure (lookup, connect, timeout, closed, "
    "refused, tls, login, reply_too_long, client).";
inline constexpr char kLastEcho[] = "netvigil_last_echo_timestamp_seconds";
inline constexpr char kLastEchoHelp[] =
    "Time of the last judged echo to each target, in seconds since the epoch.";
inline constexpr char kBuildInfo[] = "netvigil_build_info";
inline constexpr char kBuildInfoHelp[] = "Build information; the value is always 1.";

// The [metrics] section of Netvigil.conf.
inline constexpr char kListenKey[] = "metrics/listen";
inline constexpr char kBadListen[] =
    "'%1' is not an address and port (for example 127.0.0.1:9860 or [::1]:9860)";
// Takes three arguments: the address as written, then the address and port to write instead. %3
// stands twice, and one argument fills both places.
inline constexpr char kMappedListen[] =
    "'%1' is an IPv4-mapped IPv6 address, which cannot be listened on: write %2:%3 (or [::]:%3 "
    "for every address)";
// Fill this text before appending kTryingAgain. Both use %1, and arg() replaces every marker with
// the lowest number, so joining them first would put the address where the seconds belong.
inline constexpr char kCannotListen[] = "Cannot serve metrics on %1: %2";
// Added to kCannotListen when it is tried again (%1: seconds).
inline constexpr char kTryingAgain[] = "; monitoring goes on, and the address is tried every %1 s";
inline constexpr char kNowListening[] = "Serving metrics on %1 now";
inline constexpr char kRetryKey[] = "metrics/retry_seconds";

} // namespace MetricsTexts
