#pragma once

#include "settings/SettingsControls.h"

// The settings before any file is loaded, and the lowest value of each spin edit, which is
// what its text means when it is not a whole number (the window's controls hold the same).
namespace SettingsDefaults {

inline constexpr const char* text(SettingsControls::TextField field) {
    switch (field) {
    case SettingsControls::SEint:
        return "60";
    case SettingsControls::SEto:
        return "2";
    case SettingsControls::SEttl:
        return "128";
    case SettingsControls::SElen:
        return "64";
    case SettingsControls::spe_delay:
        return "60";
    default:
        return "";
    }
}

inline constexpr int minimum(SettingsControls::TextField field) {
    switch (field) {
    case SettingsControls::SElen:
        return 32;
    case SettingsControls::spe_delay:
        return 10;
    default:
        return 1;
    }
}

inline constexpr int kSoundIndex = 0; // "PC Speaker"

} // namespace SettingsDefaults
