#pragma once

#include <QtGlobal>
#include <iterator>

// The colours both charts (the window's and the status page's) share, as 0xRRGGBB: the median
// is coloured by its column's loss, as SmokePing users read it.
namespace ChartStyle {
// A column's loss class: 0 none, then up to each limit (percent), then above the last.
inline constexpr double kLossLimits[] = {0, 5, 10, 25};
inline constexpr quint32 kLossColours[] = {0x1a9641, 0x2b83ba, 0x9e4fd6, 0xf28e00, 0xd7191c};
static_assert(std::size(kLossColours) == std::size(kLossLimits) + 1);
// Legend texts of the classes (UTF-8).
inline constexpr const char* kLossClassNames[] = {"0", "\u22645", "\u226410", "\u226425", ">25 %"};
static_assert(std::size(kLossClassNames) == std::size(kLossColours));

inline int lossClass(double percent) {
    int c = 0;
    for (double limit : kLossLimits) {
        if (percent <= limit)
            return c;
        ++c;
    }
    return c;
}

inline constexpr quint32 kSpreadColour = 0x8c8c8c; // min-max; 10-90 % darker
inline constexpr quint32 kLostColour = 0xd7191c;   // the loss bars
inline constexpr quint32 kDownColour = 0xff3030;   // down periods, translucent
} // namespace ChartStyle
