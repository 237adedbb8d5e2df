#pragma once

// The hosts view beside the event list.
namespace HostsTexts {

inline constexpr const char* kTitle = "Hosts";
inline constexpr const char* kColumnHost = "Host";
inline constexpr const char* kColumnState = "State";
inline constexpr const char* kColumnSince = "Since";
inline constexpr const char* kColumnRoundTrip = "Round trip";
inline constexpr const char* kColumnLoss = "Loss 1 h";
inline constexpr const char* kUplink = "Uplink";
inline constexpr const char* kUp = "UP";
inline constexpr const char* kDown = "DOWN";
// Beside the state of a host whose alerts a maintenance window or a silence holds.
inline constexpr const char* kSilencedUntil = ", silenced until %1";
inline constexpr const char* kHeldByWindow = "Alerts held by maintenance %1";
inline constexpr const char* kHeldBySilence = "Alerts held by a silence";
// A host down whose last reply's time is not known.
inline constexpr const char* kLastRoundTrip = "last %1";
// The pane's toggle, while it is open and while it is folded away.
inline constexpr const char* kCollapse = ">>";
inline constexpr const char* kExpand = "<<";
inline constexpr const char* kToggleTip = "Show or hide the hosts (double click: Statistics)";

} // namespace HostsTexts
