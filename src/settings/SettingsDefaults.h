#pragma once

#include "settings/SettingsControls.h"

// The settings before any file is loaded, and the spin edits as the window makes them. A spin
// edit's text that is not a whole number means its lowest value.
namespace SettingsDefaults {

struct Spin {
    int min = 0;
    int max = 0;
    int step = 0; // 0: the field is no spin edit
    int value = 0;
};

inline constexpr Spin spin(SettingsControls::TextField field) {
    switch (field) {
    case SettingsControls::SEint:
        return {1, 3600, 1, 60};
    case SettingsControls::SEto:
        return {1, 20, 1, 2};
    case SettingsControls::SEttl:
        return {1, 255, 1, 128};
    case SettingsControls::SElen:
        return {32, 8192, 32, 64};
    case SettingsControls::spe_delay:
        return {10, 3600, 1, 60};
    default:
        return {};
    }
}

inline constexpr bool isSpin(SettingsControls::TextField field) {
    return spin(field).step != 0;
}

inline constexpr int kSoundIndex = 0; // "PC Speaker"

} // namespace SettingsDefaults
