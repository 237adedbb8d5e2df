#pragma once

#include <QStringList>

class ConfFile;

// The [degraded] section of Netvigil.conf: when a host that answers counts as unusable. The
// main host keeps its designed two states unless main= turns the rule on for it too.
// Only read: the window's saves keep these keys as written, and add none.
struct DegradedSettings {
    bool Main = false;
    bool Targets = true;
    int WindowMinutes = 5;
    int LossCapPercent = 10; // loss that is too much whatever the host's usual
    double P95Factor = 2.0;  // the window's p95 above this many times the usual p95 ...
    int P95MarginMs = 50;    // ... and this much above it
    int MedianCapMs = 1000;  // round trips too slow whatever the host's usual
    int P95CapMs = 2000;
    int AlertAfterMinutes = 5; // degraded this long before the alert goes out

    static DegradedSettings read(const ConfFile& conf, QStringList* problems);
    bool operator==(const DegradedSettings&) const = default;
};
