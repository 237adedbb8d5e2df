#pragma once

// Paths and texts of the fleet page: every site's status on one page.
namespace FleetTexts {

inline constexpr char kPagePath[] = "/fleet";
inline constexpr char kJsonPath[] = "/api/fleet";

// The page reloads itself every refresh, but not more often than this: a browser that is
// still loading it when the next reload comes never shows it whole.
inline constexpr int kMinReloadSeconds = 5;

inline constexpr char kTitle[] = "Netvigil fleet";
inline constexpr char kNotReadYet[] = "not read yet";
inline constexpr char kHasNotAnswered[] = "%1 has not answered for %2";
inline constexpr char kHasNeverAnswered[] = "%1 has not answered since %2";
inline constexpr char kCannotReach[] = "%1 cannot reach %2";
inline constexpr char kTargetDown[] = "%1 is DOWN: %2 of %3 sites see it down";
inline constexpr char kNoWitness[] = "no witness set";
inline constexpr char kNoTargets[] = "No target is watched there.";
inline constexpr char kLeftOut[] = "%1 more targets not shown";
inline constexpr char kNotWatched[] = "-";
inline constexpr char kNoAnswer[] = "?";

// States a site's /api/status gives, as the page shows them.
inline constexpr char kUp[] = "up";
inline constexpr char kDown[] = "down";
inline constexpr char kDegraded[] = "degraded";
inline constexpr char kUnknown[] = "unknown";

} // namespace FleetTexts
