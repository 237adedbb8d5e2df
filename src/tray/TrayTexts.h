#pragma once

#include <QString>

namespace TrayTexts {
inline constexpr const char* CannotCreateIcon = "Cannot create shell notification icon";
// The tooltip's count of watched targets down (the main host among them), longest first: the
// first that fits after the hint is shown.
inline constexpr const char* TargetsDown = "\n%1 of %2 targets down";
inline constexpr const char* TargetsDownShort = "\n%1/%2 down";
inline constexpr const char* TargetsUp = "\nall %1 targets up";
inline constexpr const char* TargetsUpShort = "\n0/%1 down";
inline constexpr const char* UplinkDown = "\nUplink DOWN";
// Where the hint is cut to make room for what goes first.
inline constexpr const char* Ellipsis = "...";
// Beyond this the icon's badge reads "9+".
inline constexpr int MaxBadge = 9;
} // namespace TrayTexts
