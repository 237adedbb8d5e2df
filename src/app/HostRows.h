#pragma once

#include "metrics/LinkStateView.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// One line of the hosts view, as text: the uplink first on a row of its own, then every host,
// the down ones first.
struct HostRow {
    QString Key;  // the host as watched ("" for the uplink)
    QString Host; // as shown
    QString State;
    QString Since;
    QString RoundTrip;
    QString Loss;
    bool Uplink = false;
    bool Down = false;
    QString HeldBy; // whose alerts are held: "maintenance window1" or "silence"; empty: none

    // hourLoss: a host's loss over the last hour in percent, nullopt when nothing was sent.
    static QVector<HostRow> of(const QVector<TargetStatus>& hosts,
                               const std::optional<TargetStatus>& uplink,
                               const std::function<std::optional<double>(const QString&)>& hourLoss,
                               qint64 nowMs);
};
