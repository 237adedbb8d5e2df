#pragma once

#include "metrics/FleetReport.h"

#include <QByteArray>

// The fleet page and its JSON, rendered whole: no script, every peer's text escaped. Wide
// tables scroll inside their own box, so a phone's screen never scrolls sideways.
namespace FleetPageHtml {

QByteArray render(const FleetReport& report);
QByteArray json(const FleetReport& report);
FleetPages pages(const FleetReport& report);

// The one style sheet, and its CSP source ('sha256-...').
const QByteArray& styleSheet();
const QByteArray& styleSource();

// "site X has not answered for 2 min" (empty while the site is fresh).
QString silence(const FleetSite& site, qint64 nowMs);

} // namespace FleetPageHtml
