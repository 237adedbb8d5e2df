#pragma once

#include "metrics/FleetReport.h"

#include <optional>

// The verdict on each target that two or more sites watch: down when at least m of the n
// answering sites that watch it see it down (m = agree, else a majority: n / 2 + 1); else
// each site that sees it down cannot reach it, and that is the site's problem alone. A site
// that has not answered is shown but has no vote.
namespace FleetJudge {

QVector<FleetVerdict> judge(const QVector<FleetSite>& sites, std::optional<int> agree);

} // namespace FleetJudge
