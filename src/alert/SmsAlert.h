#pragma once

#include "alert/AlertMessage.h"
#include "alert/AlertSettings.h"
#include "smtp/SmtpTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

class SmsAlertHost;
class SmsMailer;

// One SMS alert: a mail per checked number to the operator's mail-to-SMS gateway, the
// numbers served one after the other by full SMTP exchanges that the client's completions
// drive. An alert that starts while the previous one still runs waits for it to finish and
// is served right after it; a later one replaces a waiting one (the body is the same, and
// the newest list is what the user wants now).
//
// With the settings of Netvigil.conf the same rule carries repeat alerts while the link
// stays down and a recovery message when it comes back; an alert still waiting when the link
// comes back is dropped (it would only arrive after the recovery). With extended settings
// each exchange greets with EHLO, may start TLS and log in before the designed MAIL, RCPT,
// DATA and QUIT.
class SmsAlert {
public:
    enum class Kind { Alert, Repeat, Recovery };
    // Alerts held for the uplink; an older one is dropped.
    static constexpr int kMaxHeld = 8;

    SmsAlert(SmsAlertHost& host, SmsMailer& mailer);
    ~SmsAlert();

    // The body: "OT: " + sender tag + two blanks + text.
    static QString BodyText(const QString& senderTag, const QString& text);
    // The recovery text: "Link UP to <host> after HH:MM:SS" (hours may pass 99).
    static QString RecoveryText(const QString& host, qint64 downSeconds);
    // True at the down tick where a repeat of the alert is due.
    static bool RepeatDue(int downTicks, int smsDelay, int repeatMinutes);

    void SetSettings(const AlertSettings& settings) { FSettings = settings; }
    // The host of an alert other than the main host's: its failure lines name it and the
    // reason after the designed text. Empty (the main host's): the designed lines.
    void SetHostLabel(const QString& host) { FLabel = host; }
    const AlertSettings& Settings() const { return FSettings; }

    void StartSmsAlert();
    void SendSMS();
    void SmtpClientRequestDone(TSmtpRequest RqType, quint16 ErrorCode);

    // The link monitor's news: each down tick (repeats), the outage's start and its end.
    void DownTick(int downTicks, int smsDelay);
    // since: the outage's first failed echo; at: its first reply (invalid: now). The recovery
    // text's "after" is the time between them. host: the watched host, named in the results
    // (the host label, when set, instead).
    void LinkWentDown(const QDateTime& since = {}, const QString& host = {});
    void LinkCameUp(const QString& host, const QDateTime& at = {});

    // While the uplink is down (known only with a witness), alerts are held and go out when it
    // is back, each saying how long it was down. Up by default: then nothing is ever held.
    void SetUplinkUp(bool up);
    int HeldCount() const { return int(FHeld.size()); }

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
    // Held for the uplink, and released ones still to serve (before any waiting alert: older).
    QList<Snapshot> FHeld;
    QList<Snapshot> FReleased;
    bool FUplinkUp = true;
    QDateTime FUplinkDownSince;
    // Held alerts go after [alerts] hold_max_minutes all the same.
    std::unique_ptr<QTimer> FHoldTimer;
    bool FHeldTooLong = false;
    void ReleaseHeld(const QString& note);

    AlertSettings FSettings;
    // The settings the running exchange was prepared with, and its progress.
    bool FExtended = false;
    bool FTlsStarted = false;
    QString FReason;
    QString FKind;
    QString FLabel; // another host's name for its lines
    QString FHost;  // the host the alerts are for
    // The outage: when it began, and whether an alert became due in it.
    QDateTime FDownSince;
    bool FAlertDue = false;
};
