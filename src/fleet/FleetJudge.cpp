/*
 * Turns the sites' target lists into one verdict per host in two passes: the first gathers each
 * host's state by site index, the second counts votes and keeps the hosts that at least two sites
 * list. An empty state means that the site does not list the host.
 */
#include "fleet/FleetJudge.h"

#include "metrics/FleetTexts.h"

#include <QHash>

QVector<FleetVerdict> FleetJudge::judge(const QVector<FleetSite>& sites, std::optional<int> agree) {
    // Each host in the order it is first met, with the sites that list it.
    QHash<QString, int> index;
    QVector<FleetVerdict> all;
    for (int s = 0; s < sites.size(); ++s) {
        for (const FleetTarget& t : sites[s].Targets) {
            auto at = index.find(t.Host);
            if (at == index.end()) {
                at = index.insert(t.Host, int(all.size()));
                FleetVerdict v;
                v.Host = t.Host;
                v.BySite.resize(sites.size());
                v.FreshBySite.resize(sites.size());
                all.append(v);
            }
            FleetVerdict& v = all[*at];
            v.BySite[s] = t.State;
            v.FreshBySite[s] = sites[s].Fresh;
        }
    }
    QVector<FleetVerdict> out;
    for (FleetVerdict& v : all) {
        int listed = 0;
        for (int s = 0; s < sites.size(); ++s) {
            if (v.BySite[s].isEmpty())
                continue;
            ++listed;
            if (!v.FreshBySite[s])
                continue;
            ++v.Watching;
            if (v.BySite[s] == QLatin1String(FleetTexts::kDown))
                ++v.SeeDown;
        }
        // Silent sites count as listing the host, so it keeps its verdict even when fewer than two
        // are left to vote.
        if (listed < 2)
            continue;
        // With 3 voting sites the majority is 3 / 2 + 1 = 2, and with 2 it is also 2. A fixed
        // agree above Watching cannot be met, and without voters Down stays false.
        v.Needed = agree ? *agree : v.Watching / 2 + 1;
        v.Down = v.Watching > 0 && v.SeeDown >= v.Needed;
        if (!v.Down)
            for (int s = 0; s < sites.size(); ++s)
                if (v.FreshBySite[s] && v.BySite[s] == QLatin1String(FleetTexts::kDown))
                    v.CannotReach.append(sites[s].Name);
        out.append(v);
    }
    return out;
}
