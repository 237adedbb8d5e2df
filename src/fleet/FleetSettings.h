#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

class ConfFile;

// One other netvigild's status address.
struct SiteAddress {
    bool Tls = false;
    QString Host;
    quint16 Port = 0;
    QString Written; // as in Netvigil.conf, for the page
    // host:port, the site's name on the page (IPv6 in brackets).
    QString name() const;
};

// [fleet] of Netvigil.conf: the sites whose /api/status the fleet page shows, how often they
// are read, and how many of the sites watching a target must see it down.
struct FleetSettings {
    static constexpr int kMaxSites = 64;
    static constexpr int kDefaultRefreshSeconds = 15;
    static constexpr int kMaxRefreshSeconds = 3600;

    QVector<SiteAddress> Sites;
    int RefreshSeconds = kDefaultRefreshSeconds;
    std::optional<int> Agree; // nullopt: a majority of the sites watching a target
    QString CaFile;           // extra authorities for https sites (PEM)

    bool enabled() const { return !Sites.isEmpty(); }

    // Lines for what does not parse go to problems; the rest is kept.
    static FleetSettings read(const ConfFile& conf, QStringList* problems);
    // One address; nullopt when it is not http(s)://host[:port][/].
    static std::optional<SiteAddress> parseSite(const QString& text);
};
