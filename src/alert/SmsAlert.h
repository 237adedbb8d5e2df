#pragma once

#include "alert/AlertMessage.h"
#include "alert/AlertSettings.h"
#include "smtp/SmtpTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class SmsAlertHost;
class SmsMailer;

// One SMS alert: a mail per checked number to the operator's mail-to-SMS gateway, the
// numbers served one after the other by full SMTP exchanges that the client's completions
// drive. An alert that starts while the previous one still runs waits for it to finish and
// is served right after it; a later one replaces a waiting one (the body is the same, and
// the newest list is what the user wants now).
//
// The alert policy decides when an alert, a repeat or a recovery message is due and whether it
// waits for the uplink (SmsMailChannel hands them over); an alert still waiting here when the
// link comes back is dropped (it would only arrive after the recovery). With extended settings
// each exchange greets with EHLO, may start TLS and log in before the designed MAIL, RCPT,
// DATA and QUIT.
class SmsAlert {
public:
    enum class Kind { Alert, Repeat, Recovery };

    SmsAlert(SmsAlertHost& host, SmsMailer& mailer);
    ~SmsAlert();

    // The body: "OT: " + sender tag + two blanks + text.
    static QString BodyText(const QString& senderTag, const QString& text);
    // The recovery text: "Link UP to <host> after HH:MM:SS" (hours may pass 99).
    static QString RecoveryText(const QString& host, qint64 downSeconds);

    void SetSettings(const AlertSettings& settings) { FSettings = settings; }
    // The host of an alert other than the main host's: its failure lines name it and the
    // reason after the designed text. Empty (the main host's): the designed lines.
    void SetHostLabel(const QString& host) { FLabel = host; }
    const AlertSettings& Settings() const { return FSettings; }

    // The alert with the "SMS Alert" group's text, now.
    void StartSmsAlert();
    // One message: its kind, the text after the body's prefix and tag, and the host it is for
    // (named in the results; the host label, when set, instead).
    void Send(Kind kind, const QString& text, const QString& host);
    void SendSMS();
    void SmtpClientRequestDone(TSmtpRequest RqType, quint16 ErrorCode);
    // The link is back: an alert that only waits is dropped, saying so.
    void DropWaitingAlert();

    bool Running() const { return FRunning; }
    bool AlertWaiting() const { return FWaiting.has_value(); }
    const QStringList& SmsList() const { return FSmsList; }
    const QString& SmsText() const { return FSmsText; }
    int SmtpErrors() const { return FSmtpErrors; }
    // Each number's outcome after its host heard it (history, metrics, notices); none by
    // default. The number is the recipient, the channel empty; reason and kind as
    // SmsAlertHost::SmsMessageResult has them; host: the alert's (empty if never told).
    std::function<void(const AlertOutcome& outcome)> OnMessageResult;

    // The program ends: the numbers of the last alert are let go.
    void ClearSmsList() { FSmsList.clear(); }

private:
    struct Snapshot {
        Kind kind = Kind::Alert;
        QStringList numbers;
        QString text;
        QString host;
    };

    void Start(Kind kind, const QString& text);
    void Begin(Snapshot alert);
    void Issue(TSmtpRequest request);
    void StepFailed(const QString& reason, const QString& kind);
    void NumberDone();
    void Finish();
    QString CurrentAddress() const;

    SmsAlertHost& Host;
    SmsMailer& Mailer;

    QStringList FSmsList;
    QString FSmsText;
    QString FSmsHost;
    Kind FSmsKind = Kind::Alert;
    qint32 FSmtpErrors = 0;
    // The server accepted this number's message (250 after the final "."): what goes wrong
    // after that (no answer to QUIT, no close) no longer makes the number a failure.
    bool FAccepted = false;
    bool FRunning = false;
    std::optional<Snapshot> FWaiting;

    AlertSettings FSettings;
    // The settings the running exchange was prepared with, and its progress.
    bool FExtended = false;
    bool FTlsStarted = false;
    QString FReason;
    QString FKind;
    QString FLabel; // another host's name for its lines
    QString FHost;  // the host the alerts are for
};
