#pragma once

// Every user-visible text and fixed name of the platform layer.
namespace PlatformTexts {
// The one-line prompt dialog.
inline constexpr char kOkButton[] = "Ok";
inline constexpr char kCancelButton[] = "Cancel";
inline constexpr char kPromptEditFont[] = "MS Sans Serif";
inline constexpr int kPromptMaxLength = 255;
} // namespace PlatformTexts
