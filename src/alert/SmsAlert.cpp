#include "alert/SmsAlert.h"

#include "alert/SmsAlertHost.h"
#include "alert/SmsMailer.h"
#include "alert/SmsTexts.h"
#include "platform/FailureKinds.h"
#include "platform/PeerText.h"
#include "smtp/SmtpTexts.h"

#include <algorithm>
#include <exception>
#include <utility>

SmsAlert::SmsAlert(SmsAlertHost& host, SmsMailer& mailer) : Host(host), Mailer(mailer) {}

SmsAlert::~SmsAlert() = default;

QString SmsAlert::BodyText(const QString& senderTag, const QString& text) {
    return QLatin1String(SmsTexts::kBodyPrefix) + senderTag +
           QLatin1String(SmsTexts::kBodySeparator) + text;
}

QString SmsAlert::RecoveryText(const QString& host, qint64 downSeconds) {
    const qint64 s = std::max<qint64>(0, downSeconds);
    return QString::fromLatin1(SmsTexts::kRecoveryText)
        .arg(host)
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void SmsAlert::StartSmsAlert() {
    Start(Kind::Alert, Host.AlertText());
}

void SmsAlert::Send(Kind kind, const QString& text, const QString& host) {
    if (!host.isEmpty())
        FHost = host;
    Start(kind, text);
}

void SmsAlert::DropWaitingAlert() {
    if (FWaiting && FWaiting->kind != Kind::Recovery) {
        // Sent now it would arrive after the link is back: say so instead.
        FWaiting.reset();
        Host.ReportSmsResult(QString::fromLatin1(SmsTexts::kDropped));
    }
}

void SmsAlert::Start(Kind kind, const QString& text) {
    Snapshot alert;
    alert.kind = kind;
    for (const QString& item : Host.CheckedNumbers())
        alert.numbers.append(FSettings.sms.Number(item));
    if (alert.numbers.isEmpty())
        return; // nobody to alert: nothing is sent and nothing is written
    alert.text = BodyText(Host.SenderTag(), text);
    alert.host = FLabel.isEmpty() ? FHost : FLabel;
    if (FRunning) {
        // The client is busy with the previous alert; serve this one when it is done.
        FWaiting = std::move(alert);
        return;
    }
    Begin(std::move(alert));
}

void SmsAlert::Begin(Snapshot alert) {
    FSmsList = std::move(alert.numbers);
    FSmsText = std::move(alert.text);
    FSmsHost = std::move(alert.host);
    FSmsKind = alert.kind;
    FRunning = true;
    Mailer.SetTag(0);
    SendSMS();
}

void SmsAlert::SendSMS() {
    if (Mailer.Connected()) {
        // Someone else's exchange still holds the connection: nothing can be sent now, and
        // no completion will come to carry this alert on.
        Host.Beep();
        Finish();
        return;
    }
    const int tag = Mailer.Tag();
    if (tag < 0 || tag >= FSmsList.size()) {
        Finish();
        return;
    }
    FSmtpErrors = 0;
    FAccepted = false;
    FReason.clear();
    FKind.clear();
    FTlsStarted = false;
    FExtended = FSettings.Extended();
    Mailer.PrepareSession(FSettings);
    Mailer.PrepareMessage(Host.SmtpHost(), Host.SmtpPort(),
                          FSettings.sms.GatewayAddress(FSmsList.at(tag)), FSmsText);
    Issue(smtpConnect);
}

void SmsAlert::SmtpClientRequestDone(TSmtpRequest RqType, quint16 ErrorCode) {
    if (!FRunning)
        return;
    if (FSmtpErrors > SmsTexts::kMaxSmtpErrors) {
        // The chain gave up on this number: no line, and the rest of the alert is dropped.
        Finish();
        return;
    }
    if (ErrorCode != 0 && !(RqType == smtpQuit && FAccepted)) {
        StepFailed(Mailer.FailureText(), Mailer.FailureKind());
        return;
    }
    switch (RqType) {
    case smtpConnect:
        Issue(FExtended ? smtpEhlo : smtpHelo);
        break;
    case smtpEhlo:
        if (FSettings.security == SmtpSecurity::StartTls && !FTlsStarted)
            Issue(smtpStartTls);
        else if (!FSettings.user.isEmpty())
            Issue(smtpAuth);
        else
            Issue(smtpMailFrom);
        break;
    case smtpStartTls:
        FTlsStarted = true;
        Issue(smtpEhlo); // the server's offer may differ once the line is protected
        break;
    case smtpHelo:
    case smtpAuth:
        Issue(smtpMailFrom);
        break;
    case smtpMailFrom:
        Issue(smtpRcptTo);
        break;
    case smtpRcptTo:
        Issue(smtpData);
        break;
    case smtpData:
        FAccepted = true;
        Issue(smtpQuit);
        break;
    case smtpQuit:
        NumberDone();
        break;
    default:
        break;
    }
}

void SmsAlert::Issue(TSmtpRequest request) {
    try {
        Mailer.Request(request);
    } catch (const std::exception& x) {
        // A request the client refuses at once (no host, not connected any more, a login
        // that would show the password) is a failed step like any other: the number gets
        // its error line and the alert goes on. Letting it escape would end the tick and
        // leave the alert waiting for ever.
        QString reason = QString::fromUtf8(x.what());
        if (reason.startsWith(QLatin1String(SmtpTexts::kLocalFailurePrefix)))
            reason.remove(0, qsizetype(sizeof SmtpTexts::kLocalFailurePrefix - 1));
        const char* kind = request == smtpStartTls ? FailureKinds::kTls
                           : request == smtpAuth   ? FailureKinds::kLogin
                                                   : FailureKinds::kClient;
        if (request == smtpQuit) {
            if (!FAccepted) {
                if (FReason.isEmpty()) {
                    FReason = PeerText::oneLine(reason);
                    FKind = QLatin1String(kind);
                }
                ++FSmtpErrors;
            }
            if (FSmtpErrors > SmsTexts::kMaxSmtpErrors)
                Finish();
            else
                NumberDone();
            return;
        }
        StepFailed(reason, QLatin1String(kind));
    }
}

void SmsAlert::StepFailed(const QString& reason, const QString& kind) {
    // The reason carries a server's words: it goes into the list, the log and notifications
    // on one line, whatever the server put in it.
    if (FReason.isEmpty()) {
        FReason = PeerText::oneLine(reason);
        FKind = kind;
    }
    ++FSmtpErrors;
    Issue(smtpQuit);
}

QString SmsAlert::CurrentAddress() const {
    const int tag = Mailer.Tag();
    return tag >= 0 && tag < FSmsList.size() ? FSettings.sms.GatewayAddress(FSmsList.at(tag))
                                             : QString();
}

void SmsAlert::NumberDone() {
    const QString address = CurrentAddress();
    const bool sent = FSmtpErrors == 0;
    QString text =
        sent ? QLatin1String(SmsTexts::kSentPrefix) + address + QLatin1String(SmsTexts::kSentSuffix)
             : QLatin1String(SmsTexts::kFailedPrefix) + address +
                   QLatin1String(SmsTexts::kFailedSuffix);
    // The designed line stays as it is for the designed exchange; with the new settings the
    // reason follows it, as a refused certificate or login is not otherwise visible. Another
    // host's line names that host too, or its failures could not be told from the main host's.
    if (!sent && !FLabel.isEmpty())
        text +=
            QLatin1String(SmsTexts::kReasonOpen) + FLabel +
            (FReason.isEmpty() ? QString() : QLatin1String(SmsTexts::kHostSeparator) + FReason) +
            QLatin1String(SmsTexts::kReasonClose);
    else if (!sent && FExtended && !FReason.isEmpty())
        text +=
            QLatin1String(SmsTexts::kReasonOpen) + FReason + QLatin1String(SmsTexts::kReasonClose);
    // A failed log write is shown by the general error report, but only after the next
    // number is on its way: the alert must not stop half-way because the disk is full.
    std::exception_ptr reportError;
    try {
        const int served = Mailer.Tag();
        if (served >= 0 && served < FSmsList.size()) {
            AlertOutcome o;
            o.recipient = FSmsList.at(served);
            o.host = FSmsHost;
            o.sent = sent;
            o.reason = sent ? QString() : FReason;
            o.kind = sent ? QString() : FKind;
            o.messageKind = FSmsKind == Kind::Recovery ? AlertMessage::Kind::Up
                            : FSmsKind == Kind::Repeat ? AlertMessage::Kind::Repeat
                                                       : AlertMessage::Kind::Down;
            Host.SmsMessageResult(o.recipient, sent, o.reason, o.kind);
            if (OnMessageResult)
                OnMessageResult(o);
        }
        Host.ReportSmsResult(text);
    } catch (...) {
        reportError = std::current_exception();
    }
    const int tag = Mailer.Tag();
    if (tag < FSmsList.size() - 1) {
        Mailer.SetTag(tag + 1);
        SendSMS();
    } else {
        Finish();
    }
    if (reportError)
        std::rethrow_exception(reportError);
}

void SmsAlert::Finish() {
    FRunning = false;
    if (FWaiting) {
        Snapshot next = std::move(*FWaiting);
        FWaiting.reset();
        Begin(std::move(next));
    }
}
