#pragma once

#include "metrics/FleetReport.h"

#include <QByteArray>
#include <QString>

// A site's /api/status read into what the fleet page shows. Everything in it is a peer's:
// its nesting, the count of its targets and every text are bounded before they are kept.
namespace SiteStatusJson {

inline constexpr int kMaxDepth = 16;
inline constexpr int kMaxTargets = 256;
inline constexpr qsizetype kMaxHostChars = 253;
inline constexpr qsizetype kMaxStateChars = 16;
inline constexpr qsizetype kMaxReasonChars = 200;

// Fills the site's uplink, targets and left-out count; false with *problem when the body is
// not a status answer (the site is then kept as it was).
bool read(const QByteArray& body, FleetSite* site, QString* problem);

// Whether the JSON text nests arrays and objects deeper than maxDepth (strings skipped).
bool tooDeep(const QByteArray& body, int maxDepth);

} // namespace SiteStatusJson
