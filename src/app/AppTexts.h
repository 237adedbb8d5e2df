#pragma once

// File names and user-visible texts of the application shell.
namespace AppText {

inline constexpr const char* kLogSnapshotName = "Netvigil.log.tmp";

inline constexpr const char* kWindowCaption = "Netvigil";
inline constexpr const char* kViewerOpenError = "Error by opening log file.";
inline constexpr const char* kViewLogCaption = "Log File";
inline constexpr const char* kViewMonitorCaption = "Monitor";

} // namespace AppText
