#pragma once

// The "Targets" dialog: the [monitor] keys of Netvigil.conf.
namespace TargetsDialogTexts {

inline constexpr char kButtonCaption[] = "Targets...";
inline constexpr char kTitle[] = "Targets";
inline constexpr char kTargetsLabel[] =
    "Hosts watched beside the main one (one a line or a comma list):";
inline constexpr char kWitnessLabel[] =
    "Witnesses beyond our own uplink (when none answers, the uplink is down):";
inline constexpr char kFastCaption[] =
    "Fast detection: 5 echoes a second, DOWN after 6 lost in a row";
inline constexpr char kHostsHint[] = "10.0.0.1, 2001:db8::1, gw.example.net";
inline constexpr char kWitnessHint[] = "1.1.1.1, 9.9.9.9";
inline constexpr char kOkButton[] = "OK";
inline constexpr char kCancelButton[] = "Cancel";

// Why the dialog cannot be closed with OK yet, one line.
inline constexpr char kBadTarget[] = "Target '%1' is %2.";
inline constexpr char kBadWitness[] = "Witness '%1' is %2.";
inline constexpr char kTooManyTargets[] = "At most %1 targets (%2 given).";
inline constexpr char kTooManyWitnesses[] = "At most %1 witnesses (%2 given).";

} // namespace TargetsDialogTexts
