#pragma once

// Every user-visible text and fixed name of the settings subsystem.
namespace SettingsTexts {
inline constexpr char kFileName[] = "Netvigil.ini";
inline constexpr char kSeparator = '^';
inline constexpr int kLineCount = 5;

inline constexpr char kListIndexError[] = "List index out of bounds (%1)";
inline constexpr char kNotIntegerError[] = "'%1' is not a valid integer value";
inline constexpr char kCannotOpenError[] = "Cannot open file %1";
inline constexpr char kCannotCreateError[] = "Cannot create file %1";
inline constexpr char kTooManyEntriesError[] = "Too many recipient entries (%1)";
// A file that was read but not understood: its name, what is wrong, where it was kept.
inline constexpr char kIniDamaged[] = "%1: %2; kept as %3, defaults used";
inline constexpr char kIniDamagedNotKept[] = "%1: %2; could not be kept (%3), defaults used";
inline constexpr char kLineMissing[] = "line %1 is missing";
inline constexpr char kLineNotNumber[] = "line %1 is not a number";
inline constexpr char kLineTooManyEntries[] = "line %1 lists more than %2 numbers";

// A spin edit's value out of its range, read from the file: its name (by text field), the
// value, the range and the value used.
inline constexpr const char* kSpinNames[] = {
    "", "Interval (sec)", "TimeOut (sec)", "TTL", "Length", "", "", "", "", "SMS delay (sec)"};
inline constexpr char kSpinOutOfRange[] = "Netvigil.ini: %1 %2 is outside %3..%4; %5 used";

// Netvigil.conf, the settings added beside the five-line file.
inline constexpr char kConfRejected[] = "%1: %2; defaults used (the file is kept as %1.bad)";
inline constexpr char kConfBadValue[] = "Netvigil.conf: %1=%2 is not %3; default used";
inline constexpr char kConfMadeOwnerOnly[] =
    "Netvigil.conf was readable by other users; it is now readable by its owner only";
inline constexpr char kConfNotOwnerOnly[] =
    "Netvigil.conf is readable by other users and could not be made owner-only: %1";

// Run at logon: the XDG autostart entry stands for the per-user Run value.
inline constexpr char kRunValueName[] = "Netvigil";
// The autostart entry's icon (the installed theme name) and its description, as the menu entry.
inline constexpr const char* kAutostartIcon = "netvigil";
inline constexpr const char* kAutostartComment =
    "Watch one host by ICMP echo and raise alarms while the link is down";
inline constexpr char kErrorOpeningKey[] = "Error opening key";
inline constexpr char kFailedToSetData[] = "Failed to set data for '%1'";

// Prompts and the panel.
inline constexpr char kPasswordCaption[] = "Password Request";
inline constexpr char kSettingsPrompt[] = "Enter Password for View and Change Settings";
inline constexpr char kExitPrompt[] = "Enter Password for Exit from Program";
} // namespace SettingsTexts
