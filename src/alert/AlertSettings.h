#pragma once

#include "alert/SmsNumberRule.h"

#include <QString>
#include <QStringList>

class ConfFile;

// How alert mail is protected on the way to the server.
enum class SmtpSecurity { None, StartTls, Tls };

// The [smtp] and [alerts] sections of Netvigil.conf. Every default is the designed
// behaviour: plain SMTP, no login, one alert per outage, no recovery message.
struct AlertSettings {
    SmtpSecurity security = SmtpSecurity::None;
    QString user;      // empty: no login
    QString password;  // in the clear only in memory; stored scrambled
    QString caFile;    // PEM file of extra trusted authorities
    QString pinSha256; // hex SHA-256 of a server certificate accepted although not trusted
    int timeoutSeconds = 60;
    bool onRecovery = false;
    int repeatMinutes = 0; // 0: never
    // An alert held for the uplink goes out after this long all the same: a witness that is
    // wrong must not silence the alerts for ever.
    int holdMaxMinutes = 10;
    bool notifyDesktop = true;
    // Beside the designed mail: the envelope sender and From: header, the Subject: header and
    // the HELO/EHLO name (empty: the designed null sender, no subject, the host's name).
    QString mailFrom;
    QString subject;
    QString heloName;
    // [sms]: which numbers the list takes and the gateway they are mailed to.
    SmsNumberRule sms;

    // The envelope sender: mail_from, else the login when it is an address, else none.
    QString EnvelopeSender() const;

    // True when the alert needs more than the designed plain exchange (EHLO, TLS, AUTH).
    bool Extended() const { return security != SmtpSecurity::None || !user.isEmpty(); }

    // A value that does not parse gives its default and appends a line to problems.
    static AlertSettings read(const ConfFile& conf, QStringList* problems);
    void write(ConfFile& conf) const;

    static QString SecurityName(SmtpSecurity security);

    bool operator==(const AlertSettings&) const = default;
};
