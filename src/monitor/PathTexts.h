#pragma once

#include <QString>

// The [path] keys of Netvigil.conf and the lines about a target's path.
namespace PathTexts {

inline constexpr char kEveryMinutesKey[] = "path/every_minutes";
inline constexpr char kMainKey[] = "path/main";
inline constexpr char kAlertChangesKey[] = "path/alert_changes";

// Where the path stops now, against the last good one: the host, the last hop that answers
// and its address, the next hop (and its address when the last good path knew it), the time.
inline const QString Stops = QStringLiteral("Path to %1 stops after hop %2 (%3); hop %4 (%5) "
                                            "silent since %6");
inline const QString StopsNextUnknown =
    QStringLiteral("Path to %1 stops after hop %2 (%3); hop %4 silent since %5");
inline const QString StopsNoTime = QStringLiteral("Path to %1 stops after hop %2 (%3)");
inline const QString StopsShort = QStringLiteral("Path stops after hop %1 (%2)");
inline const QString StopsShortest = QStringLiteral("Path stops after hop %1");
// Not even the first hop answers.
inline const QString FirstSilent = QStringLiteral("Path to %1: hop 1 (%2) silent since %3");
inline const QString NoHop = QStringLiteral("Path to %1: no hop answers since %2");
inline const QString NoHopShort = QStringLiteral("Path: no hop answers");
// The trace at the outage still reached the target.
inline const QString Reaches = QStringLiteral("Path to %1 still reaches it in %2 hops");
inline const QString ReachesShort = QStringLiteral("Path still reaches it");
// A trace while up names other routers than the last good one from this hop on.
inline const QString Changed = QStringLiteral("Path to %1 changed at hop %2");
// Between the DOWN line's designed text and the path.
inline const QString Separator = QStringLiteral("; ");
inline constexpr char kTimeFormat[] = "HH:mm:ss";

} // namespace PathTexts
