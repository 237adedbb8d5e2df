#pragma once

#include "smtp/SmtpTypes.h"

#include <QString>
#include <QStringList>

#include <optional>

class SmsAlertHost;
class SmsMailer;

// The alert's state, kept in the window's own fields.
struct SmsFields {
    QStringList& SmsList;
    QString& SmsText;
    qint32& SmtpErrors;
};

// One SMS alert: a mail per checked number to the operator's mail-to-SMS gateway, the
// numbers served one after the other by full SMTP exchanges that the client's completions
// drive. An alert that starts while the previous one still runs waits for it to finish and
// is served right after it; a later one replaces a waiting one (the body is the same, and
// the newest list is what the user wants now).
class SmsAlert {
public:
    SmsAlert(SmsFields fields, SmsAlertHost& host, SmsMailer& mailer);

    // The mail address of a number at the gateway.
    static QString GatewayAddress(const QString& number);
    // The body: "OT: " + sender tag + two blanks + text.
    static QString BodyText(const QString& senderTag, const QString& text);

    void StartSmsAlert();
    void SendSMS();
    void SmtpClientRequestDone(TSmtpRequest RqType, quint16 ErrorCode);

    bool Running() const { return FRunning; }
    bool AlertWaiting() const { return FWaiting.has_value(); }
    const QStringList& SmsList() const { return FSmsList; }
    const QString& SmsText() const { return FSmsText; }
    int SmtpErrors() const { return FSmtpErrors; }

private:
    struct Snapshot {
        QStringList numbers;
        QString text;
    };

    void Begin(Snapshot alert);
    void Issue(TSmtpRequest request);
    void StepFailed();
    void NumberDone();
    void Finish();
    QString CurrentAddress() const;

    SmsAlertHost& Host;
    SmsMailer& Mailer;

    QStringList& FSmsList;
    QString& FSmsText;
    qint32& FSmtpErrors;
    // The server accepted this number's message (250 after the final "."): what goes wrong
    // after that (no answer to QUIT, no close) no longer makes the number a failure.
    bool FAccepted = false;
    bool FRunning = false;
    std::optional<Snapshot> FWaiting;
};
