/*
 * Reads the [fleet] values into a FleetSettings and checks each site address. Entries of the
 * comma-separated list are trimmed, parsed, compared with those already kept and counted against
 * the limit; a bad entry costs a problem line, not the rest of the list.
 */
#include "fleet/FleetSettings.h"

#include "fleet/FleetReadTexts.h"
#include "platform/PeerText.h"
#include "settings/ConfFile.h"

#include <QUrl>

namespace T = FleetReadTexts;

QString SiteAddress::name() const {
    const QString host = Host.contains(u':') ? u'[' + Host + u']' : Host;
    return host + u':' + QString::number(Port);
}

// Only scheme, host and port may be given; user info, a query, a fragment or a real path refuses
// the address. Without a port, https takes 443 and http 80; an explicit port 0 is refused.
std::optional<SiteAddress> FleetSettings::parseSite(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment() || (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return std::nullopt;
    SiteAddress a;
    if (url.scheme() == QLatin1String(T::kHttps))
        a.Tls = true;
    else if (url.scheme() != QLatin1String(T::kHttp))
        return std::nullopt;
    const int port = url.port(a.Tls ? 443 : 80);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    // QUrl gives an IPv6 host without its brackets; name() puts them back.
    a.Host = url.host();
    a.Port = quint16(port);
    a.Written = text;
    return a;
}

FleetSettings FleetSettings::read(const ConfFile& conf, QStringList* problems) {
    FleetSettings s;
    const auto complain = [problems](const QString& line) {
        if (problems)
            problems->append(line);
    };
    const QStringList written =
        conf.value(QString::fromLatin1(T::kSitesKey)).split(u',', Qt::SkipEmptyParts);
    for (const QString& raw : written) {
        const QString text = raw.trimmed();
        if (text.isEmpty())
            continue;
        const std::optional<SiteAddress> a = parseSite(text);
        const QString shown = PeerText::oneLine(text, ConfFile::kShownValueChars);
        if (!a) {
            complain(QString::fromLatin1(T::kBadSite).arg(shown));
            continue;
        }
        bool repeated = false;
        // Compared after the default port is filled in: http host a without a port repeats http
        // a:80, while http a:443 and https a:443 are two sites.
        for (const SiteAddress& b : std::as_const(s.Sites))
            repeated = repeated || (b.name() == a->name() && b.Tls == a->Tls);
        if (repeated) {
            complain(QString::fromLatin1(T::kRepeatedSite).arg(shown));
            continue;
        }
        // Repeats are dropped before this test, so they take no place. The line is said once, as
        // the loop ends here.
        if (s.Sites.size() >= kMaxSites) {
            complain(QString::fromLatin1(T::kTooManySites).arg(kMaxSites));
            break;
        }
        s.Sites.append(*a);
    }
    const QString refreshKey = QString::fromLatin1(T::kRefreshKey);
    s.RefreshSeconds =
        conf.intValue(refreshKey, kDefaultRefreshSeconds, 1, kMaxRefreshSeconds, problems);
    const QString agreeKey = QString::fromLatin1(T::kAgreeKey);
    // A blank value counts as unset. The fallback 0 lies outside the accepted 1 to kMaxSites, so
    // it cannot be mistaken for a real value.
    if (conf.contains(agreeKey) && !conf.value(agreeKey).trimmed().isEmpty())
        if (const int m = conf.intValue(agreeKey, 0, 1, kMaxSites, problems); m > 0)
            s.Agree = m; // else said, and the majority stands
    s.CaFile = conf.value(QString::fromLatin1(T::kCaFileKey)).trimmed();
    return s;
}
