#pragma once

#include "metrics/ListenAddress.h"

#include <QStringList>
#include <optional>

class ConfFile;

// The [metrics] section of Netvigil.conf. listen= empty or unset: no metrics.
struct MetricsSettings {
    std::optional<ListenAddress> Listen;

    // A value that does not parse leaves metrics off and appends a line to problems.
    static MetricsSettings read(const ConfFile& conf, QStringList* problems);
};
