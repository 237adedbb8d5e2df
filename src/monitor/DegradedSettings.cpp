/*
 * Reads the degraded rule's settings from the configuration. Each key is read with the struct's
 * default as its fallback and with its permitted range, and the caller's problems list is passed
 * along to collect complaints about values.
 */
#include "monitor/DegradedSettings.h"

#include "monitor/DegradedTexts.h"
#include "settings/ConfFile.h"

namespace T = DegradedTexts;

namespace {

// One minute in milliseconds, the upper bound for the p95 margin and both round-trip caps.
constexpr int kMaxMs = 60000;

// A factor between 1 and 100; anything else is named and the fallback kept.
double factorValue(const ConfFile& conf, const QString& key, double fallback,
                   QStringList* problems) {
    if (!conf.contains(key))
        return fallback;
    bool ok = false;
    const double v = conf.value(key).trimmed().toDouble(&ok);
    if (ok && v >= 1.0 && v <= 100.0)
        return v;
    ConfFile::complain(problems, key, conf.value(key), QStringLiteral("a number from 1 to 100"));
    return fallback;
}

} // namespace

DegradedSettings DegradedSettings::read(const ConfFile& conf, QStringList* problems) {
    DegradedSettings s;
    const auto key = [](const char* k) { return QLatin1String(k); };
    s.Main = conf.boolValue(key(T::kMainKey), s.Main, problems);
    s.Targets = conf.boolValue(key(T::kTargetsKey), s.Targets, problems);
    s.WindowMinutes = conf.intValue(key(T::kWindowKey), s.WindowMinutes, 1, 60, problems);
    s.LossCapPercent = conf.intValue(key(T::kLossCapKey), s.LossCapPercent, 1, 100, problems);
    s.P95Factor = factorValue(conf, key(T::kP95FactorKey), s.P95Factor, problems);
    s.P95MarginMs = conf.intValue(key(T::kP95MarginKey), s.P95MarginMs, 0, kMaxMs, problems);
    s.MedianCapMs = conf.intValue(key(T::kMedianCapKey), s.MedianCapMs, 1, kMaxMs, problems);
    s.P95CapMs = conf.intValue(key(T::kP95CapKey), s.P95CapMs, 1, kMaxMs, problems);
    // 0 is allowed here and means no waiting. The limit of 1440 minutes keeps the delay at
    // 86400000 ms at most, which fits the int that DegradedSet computes for its timer.
    s.AlertAfterMinutes =
        conf.intValue(key(T::kAlertAfterKey), s.AlertAfterMinutes, 0, 24 * 60, problems);
    return s;
}
