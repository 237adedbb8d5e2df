#pragma once

#include <QString>

// The fast rule's keys of Netvigil.conf and its lines.
namespace FastRuleTexts {

inline constexpr char kRateKey[] = "monitor/fast_rate";
inline constexpr char kLostKey[] = "monitor/fast_lost";
inline constexpr char kUpAfterKey[] = "monitor/up_after";
inline constexpr char kFlapChangesKey[] = "monitor/flap_changes";
inline constexpr char kFlapMinutesKey[] = "monitor/flap_minutes";

inline const QString FlapChangesExpected = QStringLiteral("0 (off) or a number from 2 to 1000");

// Said when the watches start with fast_rate= or fast_lost= set.
inline const QString Bound = QStringLiteral(
    "fast: %1/s, %2 lost: a silent cut in about %3 s; %4 false alarms an hour at %5 % loss");
// Said when the watches start with connects_per_second= or connect_lost= set and a TCP or HTTP
// target among them: the rule those targets are judged by.
inline const QString ConnectBound =
    QStringLiteral("fast tcp/http: %1/s, %2 lost: a silent cut in about %3 s; %4 false alarms "
                   "an hour at %5 % loss");
// Loss-run lengths that independent loss at the rate seen would make far more rarely.
inline const QString Bursts =
    QStringLiteral("loss on %1 comes in bursts: the fast rule's bound does not hold here");

inline const QString Flapping = QStringLiteral("Link FLAPPING to ");
// Why a flapping host's alert went (after its host, as a down reason is).
inline const QString FlappingReason = QStringLiteral("flapping: its state changes too often");
inline const QString Settled = QStringLiteral("Link SETTLED to ");
// After "Link SETTLED to <host>": its state then.
inline const QString SettledUp = QStringLiteral(" (UP)");
inline const QString SettledDown = QStringLiteral(" (DOWN)");

} // namespace FastRuleTexts
