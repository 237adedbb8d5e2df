#pragma once

#include <QString>

// The [monitor] keys of Netvigil.conf and the lines of the extra targets and the witness.
namespace TargetTexts {

inline constexpr char kTargetsKey[] = "monitor/targets";
inline constexpr char kWitnessKey[] = "monitor/witness";
inline constexpr char kFastKey[] = "monitor/fast";
inline constexpr char kConnectsPerSecondKey[] = "monitor/connects_per_second";
inline constexpr char kConnectLostKey[] = "monitor/connect_lost";

inline const QString HostExpected = QStringLiteral("an IPv4 or IPv6 address or a host name");
inline const QString UrlExpected = QStringLiteral("a tcp://, http://, https:// or dns:// target");
// A URL that is no target, as "<host> is ..." reads.
inline const QString UrlRefused = QStringLiteral("not a usable target (%1)");
inline const QString HostEmpty = QStringLiteral("empty");
inline const QString HostTooLong = QStringLiteral("longer than 253 characters");
inline const QString HostBadAddress = QStringLiteral("not a valid IPv4 address");
inline const QString HostBadName = QStringLiteral("not an IP address or a host name");
inline const QString TooManyTargets = QStringLiteral("one of at most 100 targets");
inline const QString TooManyWitnesses = QStringLiteral("one of at most 10 witnesses");

// A ca_file that gives no certificate, read with the settings; the problem (file and why) is %1.
inline const QString CaFileLine = QStringLiteral(
    "Netvigil.conf: %1; its probes fail until it is fixed and the settings are read again");

// Why the extra targets are not watched; the engine's reason and remedy follow.
inline const QString NotWatched = QStringLiteral("Extra targets are not watched: ");

// After "Link DOWN to <host>" when the program knows why.
inline const QString DownBecause = QStringLiteral(" (%1)");

inline const QString UplinkDown = QStringLiteral("Uplink DOWN (no witness answers)");
inline const QString UplinkUp = QStringLiteral("Uplink UP");
// A witness that never answered says nothing of our uplink (a wrong name, a host that drops
// echoes): it is named once and left out of the uplink's judgement.
inline const QString WitnessNeverAnswered =
    QStringLiteral("witness %1 has not answered since the start; it does not count");

} // namespace TargetTexts
