#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// What the fleet page shows: every site as its status address last told, and the verdict on
// the targets several sites watch. Texts here came from peers and are shown escaped.
struct FleetTarget {
    QString Host;
    QString State; // "up", "down", "degraded", "unknown", or what a site said (bounded)
    std::optional<qint64> SinceMs;
    std::optional<double> RoundTripMs;
    std::optional<double> LossPercent; // over the last hour
    QString Reason;
};

struct FleetSite {
    QString Name;                      // host:port of its status address
    QString Address;                   // as configured
    bool Fresh = false;                // its last read gave a usable answer
    bool EverAnswered = false;         // any read did; its targets are the last ones it gave
    std::optional<qint64> AnsweredMs;  // when the last usable answer came
    qint64 SilentSinceMs = 0;          // since when it has not answered (while not fresh)
    QString Problem;                   // why the last read failed
    std::optional<FleetTarget> Uplink; // nullopt: no witness set there (or never answered)
    QVector<FleetTarget> Targets;
    int TargetsLeftOut = 0; // beyond the bound of targets per site
};

// One target that several sites watch: down when at least Needed of the Watching sites that
// answered see it down; else only the sites that see it down cannot reach it.
struct FleetVerdict {
    QString Host;
    int Watching = 0; // fresh sites that watch it
    int SeeDown = 0;
    int Needed = 0;
    bool Down = false;
    QStringList CannotReach; // names of the sites that see it down, while it is not down
    QVector<QString> BySite; // per site of the report: its state, "" where not watched
    QVector<bool> FreshBySite;
};

struct FleetReport {
    qint64 NowMs = 0;
    int RefreshSeconds = 0;
    QVector<FleetSite> Sites;
    QVector<FleetVerdict> Verdicts; // targets watched by two or more sites, by host
};

// The two pages, rendered together once per refresh.
struct FleetPages {
    QByteArray Html;
    QByteArray Json;
};

Q_DECLARE_METATYPE(FleetPages)
