#pragma once

#include <QString>
#include <QUrlQuery>
#include <cstdint>
#include <optional>

// A target watched by a probe other than an ICMP echo, as written in targets= or witness=:
//   tcp://host:port[?refused=down]
//   http[s]://host[:port][/path][?status=200-299][&ca_file=/path/ca.pem]
//   dns://server[:port]/name[?type=AAAA]
// Options of ours are taken out of the query; whatever else an HTTP query holds goes to the
// server as written.
struct ProbeTarget {
    enum class Kind { Tcp, Http, Https, Dns };

    static constexpr int kMaxUrlLength = 2048;
    static constexpr int kMaxNameLength = 253;

    Kind kind = Kind::Tcp;
    QString host; // a name or an address literal, without brackets
    quint16 port = 0;
    QString path;               // HTTP: the request target ("/health?x=1"); DNS: the name asked
    bool refusedIsDown = false; // TCP
    int statusLow = 100, statusHigh = 399; // HTTP: the statuses that count as a reply
    QString caFile;                        // HTTPS: extra trusted authorities (PEM)
    std::uint16_t dnsType = 1;             // DNS: the record type asked (A)

    // True for text that names a probe target's scheme (anything with "://"): such text is
    // parsed here, not taken as a host.
    static bool looksLikeUrl(const QString& text);
    // nullopt with *why set when text is not a target.
    static std::optional<ProbeTarget> parse(const QString& text, QString* why);

    // host:port, an IPv6 address in brackets: what failures name.
    QString peer() const;
    // The URL without our options: what an HTTP failure names.
    QString shownUrl() const;
    // The record type's name ("A", "AAAA").
    QString typeName() const;
    bool isHttp() const { return kind == Kind::Http || kind == Kind::Https; }
    // Connections are opened per probe (TCP and HTTP), which bounds their rate.
    bool connects() const { return kind != Kind::Dns; }

    // The record types dns:// asks, by name.
    static std::optional<std::uint16_t> typeCode(const QString& name);
};
