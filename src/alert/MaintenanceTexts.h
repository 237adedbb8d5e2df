#pragma once

// Texts of maintenance windows and silences: the [maintenance] keys, their complaints, and the
// lines said when a host's alerts are held and let go.
namespace MaintenanceTexts {

inline constexpr char kSection[] = "maintenance";
inline constexpr char kEveryHost[] = "*";
// A host whose link is still bad when its hold ends is alerted then, saying so.
inline constexpr char kStillDownWindow[] = " (still down after the maintenance window)";
inline constexpr char kStillDownSilence[] = " (still down after the silence)";
inline constexpr char kStillDegradedWindow[] = " (still degraded after the maintenance window)";
inline constexpr char kStillDegradedSilence[] = " (still degraded after the silence)";

// Lines: the window's key, the host (or *), until when.
inline constexpr char kWindowStarts[] = "Maintenance %1 for %2 starts: alerts held until %3";
inline constexpr char kWindowEnds[] = "Maintenance %1 for %2 ends";
inline constexpr char kSilenceStarts[] = "Silence for %1 starts: alerts held until %2";
inline constexpr char kSilenceEnds[] = "Silence for %1 ends";
inline constexpr char kAlertHeld[] = "Alert for %1 held: %2 until %3";
inline constexpr char kHeldByWindow[] = "maintenance %1";
inline constexpr char kHeldBySilence[] = "silence";

// What a [maintenance] entry must be, in the complaint about one that is not.
inline constexpr char kEntryForm[] =
    "a window (HOST|* DAYS HH:MM ZONE DURATION, or HOST|* START END with their zones)";
inline constexpr char kBadEntry[] = "Netvigil.conf: maintenance/%1=%2 is not %3 (%4); ignored";
inline constexpr char kTooManyEntries[] =
    "Netvigil.conf: more than %1 maintenance windows; the rest are ignored";

// The reasons, in the complaint's brackets.
inline constexpr char kWhyFields[] = "3 or 5 fields";
inline constexpr char kWhyHost[] = "the host";
inline constexpr char kWhyDays[] = "the days: mon,tue or mon-fri or daily";
inline constexpr char kWhyTime[] = "the start: HH:MM";
inline constexpr char kWhyZone[] = "the zone: an IANA name such as Europe/Berlin, UTC or local";
inline constexpr char kWhyDuration[] = "the duration: such as 90m, 2h, 1h30m, 1d, at most 7d";
inline constexpr char kWhyInstant[] =
    "the start and end: 2027-01-10T22:00+01:00 (an offset or Z is needed)";
inline constexpr char kWhyOrder[] = "the end must come after the start, at most 366 days on";

} // namespace MaintenanceTexts
