#pragma once

#include "history/HistoryRows.h"

#include <QStringList>
#include <optional>

// The figures the tray tooltip adds after the monitor's own text: the last round trip, then the
// loss of the last hour. Each part is shown only where it fits.
struct TrayFigures {
    static QStringList parts(const std::optional<EchoRecord>& lastEcho,
                             std::optional<double> hourLossPercent);
    // "0.5", "25", "100": at most one decimal.
    static QString percent(double value);
};
