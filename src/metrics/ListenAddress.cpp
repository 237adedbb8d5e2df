/*
 * Turns the text of a listen setting into an address and port, and back. parse() splits the text,
 * checks the port, then the address, and gives up at the first part that does not fit; *why is
 * written only for an IPv4-mapped address.
 */
#include "metrics/ListenAddress.h"

#include "metrics/MetricsTexts.h"

std::optional<ListenAddress> ListenAddress::parse(const QString& text, QString* why) {
    const QString t = text.trimmed();
    // The last colon, as an IPv6 host has colons of its own: "[::1]:9860" splits into "[::1]" and
    // "9860".
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon < 0)
        return std::nullopt;
    QString host = t.left(colon);
    const QString port = t.mid(colon + 1);
    if (host.isEmpty())
        host = QStringLiteral("::"); // ":PORT", as exporters write every address
    else if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return std::nullopt; // an IPv6 address needs its brackets
    bool ok = false;
    const uint p = port.toUInt(&ok, 10);
    // toUInt() would accept a leading plus, so that is refused separately.
    if (!ok || p < 1 || p > 65535 || port.startsWith(u'+'))
        return std::nullopt;
    ListenAddress a;
    if (!a.Address.setAddress(host) || host.contains(u'%'))
        return std::nullopt;
    a.Port = static_cast<quint16>(p);
    // ::ffff:a.b.c.d: a socket cannot be bound to one; the IPv4 address itself is meant.
    if (a.Address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR ip = a.Address.toIPv6Address();
        bool mapped = ip[10] == 0xff && ip[11] == 0xff;
        for (int i = 0; i < 10; ++i)
            mapped = mapped && ip[i] == 0;
        if (mapped) {
            if (why)
                *why =
                    QString::fromLatin1(MetricsTexts::kMappedListen)
                        .arg(t.left(64), QHostAddress(a.Address.toIPv4Address()).toString(), port);
            return std::nullopt;
        }
    }
    return a;
}

QString ListenAddress::toString() const {
    // The brackets keep the port apart from the address's own colons, in the form parse() reads.
    const QString host = Address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + Address.toString() + u']'
                             : Address.toString();
    return host + u':' + QString::number(Port);
}
