#pragma once

#include <QtGlobal>
#include <iterator>

// The colours and the loss scale both charts (the window's and the status page's) share, as
// 0xRRGGBB: the median is coloured by its column's loss, as SmokePing users read it. The scale
// stays calm at the small loss every long range holds (a month at 0.5 % is blue, not alarming)
// and turns warm only at loss a user feels.
namespace ChartStyle {
// A column's loss class: 0 none, then up to each limit (percent), then above the last.
inline constexpr double kLossLimits[] = {0, 1, 5, 20};
inline constexpr quint32 kLossColours[] = {0x1a9641, 0x2b83ba, 0x9e4fd6, 0xf28e00, 0xd7191c};
static_assert(std::size(kLossColours) == std::size(kLossLimits) + 1);
inline constexpr int kLossClasses = int(std::size(kLossColours));
// Legend texts of the classes (UTF-8), the same in the window and on the page.
inline constexpr const char* kLossClassNames[] = {"0", "\u22641", "\u22645", "\u226420", ">20 %"};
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

inline constexpr quint32 kSpreadColour = 0x8c8c8c;   // min-max; 10-90 % darker
inline constexpr quint32 kLostColour = 0xd7191c;     // the loss bars
inline constexpr quint32 kDownColour = 0xe0201c;     // down periods, translucent
inline constexpr quint32 kDegradedColour = 0xf0a000; // degraded periods, translucent
// The bands' opacity (of 255): strong enough to read on a month's chart, the median on top
// still visible through them.
inline constexpr int kDownAlpha = 120;
inline constexpr int kDegradedAlpha = 90;
// An outage (or a degraded period) shorter than this many pixels is drawn this wide, so a
// short one still shows on a month's chart.
inline constexpr double kMinBandPixels = 2;

// The legend's words for the bands.
inline constexpr char kDownName[] = "down";
inline constexpr char kDegradedName[] = "degraded";
} // namespace ChartStyle
