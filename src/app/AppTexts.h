#pragma once

// File names and user-visible texts of the application shell.
namespace AppText {

inline constexpr const char* kLogSnapshotName = "Netvigil.log.tmp";

inline constexpr const char* kWindowCaption = "Netvigil";
inline constexpr const char* kViewerOpenError = "Error by opening log file.";
inline constexpr const char* kViewLogCaption = "Log File";
inline constexpr const char* kViewMonitorCaption = "Monitor";

// The tray icon's menu ("Statistics" is the history's own text).
inline constexpr const char* kTrayMenuShow = "Show";
inline constexpr const char* kTrayMenuHide = "Hide";
inline constexpr const char* kTrayMenuMute = "Mute";
inline constexpr const char* kTrayMenuExit = "Exit";

} // namespace AppText
