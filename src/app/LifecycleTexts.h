#pragma once

// The stop lines of the log; like the start line they follow the stamp without a space.
namespace LifecycleText {
inline constexpr const char* kProgramStopped = " Program Stopped.";
inline constexpr const char* kProgramStoppedOsShutDown = " Program Stopped. OS Shut Down.";
} // namespace LifecycleText
