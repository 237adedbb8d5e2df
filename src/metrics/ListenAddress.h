#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

// An address and port to serve on: "127.0.0.1:9860", "[::1]:9860", and for every address
// (IPv4 and IPv6) "[::]:9860" or ":9860". Only a literal address (no host name: nothing may
// block or reach out at start) and a port from 1 to 65535.
struct ListenAddress {
    QHostAddress Address;
    quint16 Port = 0;

    // nullopt when text is not of that form; *why then says what is wrong when that is more
    // than "not an address and port" (an IPv4-mapped IPv6 address).
    static std::optional<ListenAddress> parse(const QString& text, QString* why = nullptr);
    QString toString() const;
};
