#include "metrics/ListenAddress.h"

std::optional<ListenAddress> ListenAddress::parse(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    QString host = t.left(colon);
    const QString port = t.mid(colon + 1);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return std::nullopt; // an IPv6 address needs its brackets
    bool ok = false;
    const uint p = port.toUInt(&ok, 10);
    if (!ok || p < 1 || p > 65535 || port.startsWith(u'+'))
        return std::nullopt;
    ListenAddress a;
    if (!a.Address.setAddress(host) || host.contains(u'%'))
        return std::nullopt;
    a.Port = static_cast<quint16>(p);
    return a;
}

QString ListenAddress::toString() const {
    const QString host = Address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + Address.toString() + u']'
                             : Address.toString();
    return host + u':' + QString::number(Port);
}
