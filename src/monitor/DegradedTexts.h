#pragma once

#include <QString>

// The [degraded] keys of Netvigil.conf and the lines of a link that is up but unusable.
namespace DegradedTexts {

inline constexpr char kMainKey[] = "degraded/main";
inline constexpr char kTargetsKey[] = "degraded/targets";
inline constexpr char kWindowKey[] = "degraded/window_minutes";
inline constexpr char kLossCapKey[] = "degraded/loss_cap_percent";
inline constexpr char kP95FactorKey[] = "degraded/p95_factor";
inline constexpr char kP95MarginKey[] = "degraded/p95_margin_ms";
inline constexpr char kMedianCapKey[] = "degraded/median_cap_ms";
inline constexpr char kP95CapKey[] = "degraded/p95_cap_ms";
inline constexpr char kAlertAfterKey[] = "degraded/alert_after_minutes";

// "Link DEGRADED to <host>: " then why.
inline const QString LinkDegraded = QStringLiteral("Link DEGRADED to %1: %2");
inline const QString ByLoss = QStringLiteral("loss %1 % over %2 min (%3)");
inline const QString ByRoundTrip = QStringLiteral("round trip %1 %2 ms (%3)");
inline const QString Usual = QStringLiteral("usual %1");
inline const QString UsualMs = QStringLiteral("usual %1 ms");
inline const QString NoUsualYet = QStringLiteral("no usual figure yet");
inline const QString Median = QStringLiteral("median");
inline const QString P95 = QStringLiteral("p95");
// "Link HEALTHY to <host> after HH:MM:SS degraded".
inline const QString LinkHealthy = QStringLiteral("Link HEALTHY to %1 after %2 degraded");

} // namespace DegradedTexts
