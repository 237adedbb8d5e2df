#pragma once

// Every user-visible text and fixed name of the platform layer.
namespace PlatformTexts {
// The one-line prompt dialog.
inline constexpr char kOkButton[] = "Ok";
inline constexpr char kCancelButton[] = "Cancel";
inline constexpr char kPromptEditFont[] = "MS Sans Serif";
inline constexpr int kPromptMaxLength = 255;
// A file of the program that is a symbolic link, by its name.
inline constexpr char kSymlinkRefused[] = "%1 is a symbolic link; refused";
// Written in place of the log lines that found no room while the disk failed.
inline constexpr char kLogLinesLost[] = "%1 log lines lost between %2 and %3 (%4)";
inline constexpr char kLogLineLost[] = "1 log line lost at %1 (%2)";
// Why the sound theme's alarm is silent: the file it found, or the sound it looked for.
inline constexpr char kSoundDidNotPlay[] =
    "%1 did not play (libcanberra: %2); no sound device or sound server takes it";
inline constexpr char kSoundNotInTheme[] =
    "no sound '%1' in the sound theme '%2' (libcanberra: %3); install sound-theme-freedesktop";
} // namespace PlatformTexts

// The program's files, its single-instance refusal and its lifecycle lines, shared by the
// window and the headless program. Like the start line, the stop lines follow the stamp
// without a space of their own.
namespace LifecycleText {
inline constexpr const char* kLogFileName = "Netvigil.log";
inline constexpr const char* kPerUserDirName = "netvigil";
inline constexpr const char* kAlreadyStarted = "Netvigil.exe is already started.";
inline constexpr const char* kProgramStarted = " Program Started.";
inline constexpr const char* kProgramStopped = " Program Stopped.";
inline constexpr const char* kProgramStoppedOsShutDown = " Program Stopped. OS Shut Down.";
} // namespace LifecycleText
