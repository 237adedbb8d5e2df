/*
 * Turns the text of a probe URL into a checked ProbeTarget and writes targets back as text for
 * messages. parse() settles the scheme first, because the port, the options and the meaning of the
 * path all depend on it. It then checks host, port, options and path, and stops at the first fault
 * with its reason. What it returns has a valid host and, for DNS, a valid name, which the probes
 * use without checking again.
 */
#include "probe/ProbeTarget.h"

#include "probe/ProbeTexts.h"

#include <QHostAddress>
#include <QUrl>

#include <array>
#include <utility>

namespace T = ProbeTexts;

namespace {

constexpr quint16 kHttpPort = 80, kHttpsPort = 443, kDnsPort = 53;
constexpr int kMinStatus = 100, kMaxStatus = 599;

// Searched in both directions, by name in typeCode() and by number in typeName().
constexpr std::array<std::pair<const char*, std::uint16_t>, 7> kTypes{{
    {"A", 1},
    {"NS", 2},
    {"CNAME", 5},
    {"SOA", 6},
    {"MX", 15},
    {"TXT", 16},
    {"AAAA", 28},
}};

// 63 is the longest label DNS can carry. The underscore is allowed for names such as _dmarc; a
// hyphen may not stand at either end.
bool isLabel(QStringView label) {
    if (label.isEmpty() || label.size() > 63 || label.front() == QLatin1Char('-') ||
        label.back() == QLatin1Char('-'))
        return false;
    for (QChar c : label) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
              u == '-' || u == '_'))
            return false;
    }
    return true;
}

// A host name of labels (a trailing dot allowed), at most kMaxNameLength long.
bool isName(QString name) {
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name.size() > ProbeTarget::kMaxNameLength)
        return false;
    // Two dots in a row give an empty label, which isLabel() refuses.
    for (const QStringView l : QStringView(name).split(QLatin1Char('.')))
        if (!isLabel(l))
            return false;
    return true;
}

bool isHost(const QString& host) {
    QHostAddress a;
    if (a.setAddress(host))
        return true;
    // Digits and dots that are no address are a mistake, not a name.
    bool numeric = true;
    for (QChar c : host)
        numeric = numeric && (c.isDigit() || c == QLatin1Char('.'));
    return !numeric && isName(host);
}

// "200" or "200-299", each within 100..599 and in order.
bool readStatus(const QString& text, int* low, int* high) {
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() > 2)
        return false;
    bool ok1 = false, ok2 = false;
    const int a = parts[0].toInt(&ok1);
    // A single number is both ends of the range: "200" gives 200 to 200. With a <= b, one bound on
    // each end is enough, so "299-200" and "200-600" both fail. The outputs are written on success
    // alone.
    const int b = parts.size() == 2 ? parts[1].toInt(&ok2) : (ok2 = true, a);
    if (!ok1 || !ok2 || a < kMinStatus || b > kMaxStatus || a > b)
        return false;
    *low = a;
    *high = b;
    return true;
}

} // namespace

bool ProbeTarget::looksLikeUrl(const QString& text) {
    return text.contains(QLatin1String("://"));
}

std::optional<std::uint16_t> ProbeTarget::typeCode(const QString& name) {
    for (const auto& [n, code] : kTypes)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return code;
    return std::nullopt;
}

// The inverse of typeCode(): 28 gives "AAAA", and a number not in the table is shown as it is.
QString ProbeTarget::typeName() const {
    for (const auto& [n, code] : kTypes)
        if (code == dnsType)
            return QLatin1String(n);
    return QString::number(dnsType);
}

// On failure the reason goes to *why, which must not be null; on success *why is left as it was.
std::optional<ProbeTarget> ProbeTarget::parse(const QString& text, QString* why) {
    auto refuse = [why](const QString& reason) {
        *why = reason;
        return std::nullopt;
    };
    // Checked first, so an overlong text is not parsed at all.
    if (text.size() > kMaxUrlLength)
        return refuse(T::TooLong.arg(kMaxUrlLength));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return refuse(T::NotAUrl);
    ProbeTarget t;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(T::kTcpScheme))
        t.kind = Kind::Tcp;
    else if (scheme == QLatin1String(T::kHttpScheme))
        t.kind = Kind::Http;
    else if (scheme == QLatin1String(T::kHttpsScheme))
        t.kind = Kind::Https;
    else if (scheme == QLatin1String(T::kDnsScheme))
        t.kind = Kind::Dns;
    else
        return refuse(T::UnknownScheme);
    if (!url.userInfo().isEmpty())
        return refuse(T::NoUserInfo);
    if (url.hasFragment())
        return refuse(T::NoFragment);
    // QUrl gives an IPv6 host without its brackets; peer() and shownUrl() put them back.
    t.host = url.host(QUrl::FullyDecoded);
    if (t.host.isEmpty() || !isHost(t.host))
        return refuse(T::BadHost);
    // -1 stands for a URL without a port, which is different from a port written as 0.
    const int port = url.port(-1);
    if (port == 0)
        return refuse(T::BadPort);
    // TCP has no usual port and must name one; the others start from their default, which a
    // written port then replaces.
    switch (t.kind) {
    case Kind::Tcp:
        if (port < 0)
            return refuse(T::PortNeeded);
        break;
    case Kind::Http:
        t.port = kHttpPort;
        break;
    case Kind::Https:
        t.port = kHttpsPort;
        break;
    case Kind::Dns:
        t.port = kDnsPort;
        break;
    }
    if (port > 0)
        t.port = quint16(port);

    QUrlQuery query(url);
    QUrlQuery passed; // HTTP: what goes to the server
    // The probe's own options are taken out, each only where its kind knows it. For HTTP the
    // remaining items go on to the server, so x=1 stays in the request. ca_file on a plain http
    // target is refused rather than sent along, and TCP and DNS refuse what they do not know.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (t.kind == Kind::Tcp && key == QLatin1String(T::kRefusedOption)) {
            if (value == QLatin1String(T::kRefusedDown))
                t.refusedIsDown = true;
            else if (value != QLatin1String(T::kRefusedUp))
                return refuse(T::BadRefused);
        } else if (t.isHttp() && key == QLatin1String(T::kStatusOption)) {
            // The range is written straight into the target, replacing its default.
            if (!readStatus(value, &t.statusLow, &t.statusHigh))
                return refuse(T::BadStatus);
        } else if (t.kind == Kind::Https && key == QLatin1String(T::kCaFileOption)) {
            t.caFile = value;
        } else if (t.kind == Kind::Dns && key == QLatin1String(T::kTypeOption)) {
            const auto code = typeCode(value);
            if (!code)
                return refuse(T::BadType);
            t.dnsType = *code;
        } else if (t.isHttp() && key != QLatin1String(T::kCaFileOption)) {
            passed.addQueryItem(key, value);
        } else {
            return refuse(T::UnknownOption.arg(key, scheme));
        }
    }

    const QString path = url.path(QUrl::FullyEncoded);
    switch (t.kind) {
    case Kind::Tcp:
        // A lone slash after the port carries no meaning and is accepted.
        if (!path.isEmpty() && path != QLatin1String("/"))
            return refuse(T::NoPathHere);
        break;
    case Kind::Http:
    case Kind::Https:
        // A request needs a path, so an empty one becomes "/". The items for the server are joined
        // on here, which makes t.path the complete text that follows GET.
        t.path = path.isEmpty() ? QStringLiteral("/") : path;
        if (!passed.isEmpty())
            t.path += QLatin1Char('?') + passed.query(QUrl::FullyEncoded);
        break;
    case Kind::Dns:
        // The name is the path without its leading slash: "/example.com" gives "example.com". A
        // trailing dot passes isName() and stays; DnsMessage drops it later.
        t.path = url.path(QUrl::FullyDecoded).mid(1);
        if (t.path.isEmpty())
            return refuse(T::NameNeeded);
        if (!isName(t.path))
            return refuse(T::BadName);
        break;
    }
    return t;
}

// The brackets keep the colons of an IPv6 address apart from the port: "[::1]:53", but
// "example.com:53".
QString ProbeTarget::peer() const {
    const bool v6 = host.contains(QLatin1Char(':'));
    return (v6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
           QString::number(port);
}

// Options the probe kept for itself, such as the status range or ca_file, do not appear; items
// meant for the server do, as part of path.
QString ProbeTarget::shownUrl() const {
    const bool v6 = host.contains(QLatin1Char(':'));
    const QString h = v6 ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    QString scheme;
    bool defaultPort = false;
    switch (kind) {
    case Kind::Tcp:
        return QLatin1String(T::kTcpScheme) + QStringLiteral("://") + peer();
    case Kind::Http:
        scheme = QLatin1String(T::kHttpScheme);
        // The usual port depends on the scheme: 443 is hidden for https but shown for http.
        defaultPort = port == kHttpPort;
        break;
    case Kind::Https:
        scheme = QLatin1String(T::kHttpsScheme);
        defaultPort = port == kHttpsPort;
        break;
    case Kind::Dns:
        scheme = QLatin1String(T::kDnsScheme);
        defaultPort = port == kDnsPort;
        break;
    }
    // A DNS path was stored without its slash and gets it back; an HTTP path still has its own.
    return scheme + QStringLiteral("://") + h +
           (defaultPort ? QString() : QLatin1Char(':') + QString::number(port)) +
           (kind == Kind::Dns ? QLatin1Char('/') + path : path);
}
