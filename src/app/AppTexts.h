#pragma once

// File names and user-visible texts of the application shell.
namespace AppText {

inline constexpr const char* kLogFileName = "Netvigil.log";
inline constexpr const char* kLogSnapshotName = "Netvigil.log.tmp";
inline constexpr const char* kPerUserDirName = "netvigil";

inline constexpr const char* kWindowCaption = "Netvigil";
inline constexpr const char* kAlreadyStarted = "Netvigil.exe is already started.";
inline constexpr const char* kViewerOpenError = "Error by opening log file.";
inline constexpr const char* kViewLogCaption = "Log File";
inline constexpr const char* kViewMonitorCaption = "Monitor";

// The start and stop lines follow the stamp without a space of their own.
inline constexpr const char* kProgramStarted = " Program Started.";
inline constexpr const char* kProgramStopped = " Program Stopped.";
inline constexpr const char* kProgramStoppedOsShutDown = " Program Stopped. OS Shut Down.";

} // namespace AppText
