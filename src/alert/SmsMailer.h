#pragma once

#include "smtp/SmtpTypes.h"

struct AlertSettings;

#include <QString>

// What the SMS alert needs of its SMTP client: the connected flag, the Tag that holds the
// index of the number being served, the message settings, and the plain requests. Each
// request either raises at once or completes later through SmsAlert::SmtpClientRequestDone.
class SmsMailer {
public:
    virtual ~SmsMailer() = default;

    virtual bool Connected() const = 0;
    virtual int Tag() const = 0;
    virtual void SetTag(int tag) = 0;

    // Server, gateway address (header To and the only recipient) and the one body line;
    // greeting name, sender, From, Cc and Subject are cleared.
    virtual void PrepareMessage(const QString& host, const QString& port, const QString& address,
                                const QString& body) = 0;

    // Protection, login and wait bound of the next exchanges; called before PrepareMessage.
    virtual void PrepareSession(const AlertSettings& settings) { Q_UNUSED(settings); }

    // smtpConnect, smtpHelo, smtpMailFrom, smtpRcptTo, smtpData or smtpQuit; with extended
    // settings also smtpEhlo, smtpStartTls and smtpAuth (the mechanism chosen from the
    // server's offer; a refusal to send the password where it could be read raises).
    virtual void Request(TSmtpRequest request) = 0;

    // Why the last failed request failed, in words, and its kind (a short fixed word).
    virtual QString FailureText() const { return {}; }
    virtual QString FailureKind() const { return {}; }
};
