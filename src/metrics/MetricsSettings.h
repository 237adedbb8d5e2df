#pragma once

#include "metrics/ListenAddress.h"

#include <QStringList>
#include <optional>

class ConfFile;

// The [metrics] section of Netvigil.conf. listen= empty or unset: no metrics.
struct MetricsSettings {
    static constexpr int kDefaultRetrySeconds = 30;
    static constexpr int kMaxRetrySeconds = 3600;

    std::optional<ListenAddress> Listen;
    // An address that cannot be had (in use) is tried again this often.
    int RetrySeconds = kDefaultRetrySeconds;

    // A value that does not parse leaves metrics off and appends a line to problems.
    static MetricsSettings read(const ConfFile& conf, QStringList* problems);
};
