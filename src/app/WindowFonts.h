#pragma once

// The fonts the window is drawn with, named outright so that the window does not depend on
// what a desktop substitutes. The window's bounds were drawn for a narrow 8-point face; at these
// sizes every caption and the longest banner line fit their controls. Sizes are in pixels, as
// the bounds are. Debian package: fonts-liberation2.
namespace WindowFonts {

inline constexpr const char* kFamily = "Liberation Sans";
inline constexpr int kCaptionPixels = 10;
inline constexpr int kBannerPixels = 16; // bold

inline constexpr const char* kListFamily = "Liberation Mono";
inline constexpr int kListPixels = 13;

} // namespace WindowFonts
