#include "smtp/SmsAlert.h"

#include "BuildConfig.h"
#include "smtp/SmsAlertHost.h"
#include "smtp/SmsMailer.h"
#include "smtp/SmsTexts.h"

#include <exception>

SmsAlert::SmsAlert(SmsFields fields, SmsAlertHost& host, SmsMailer& mailer)
    : Host(host), Mailer(mailer), FSmsList(fields.SmsList), FSmsText(fields.SmsText),
      FSmtpErrors(fields.SmtpErrors) {}

QString SmsAlert::GatewayAddress(const QString& number) {
    return number + QLatin1Char('@') + QString::fromUtf8(BuildConfig::kSmsGatewayDomain);
}

QString SmsAlert::BodyText(const QString& senderTag, const QString& text) {
    return QLatin1String(SmsTexts::kBodyPrefix) + senderTag +
           QLatin1String(SmsTexts::kBodySeparator) + text;
}

void SmsAlert::StartSmsAlert() {
    Snapshot alert;
    for (const QString& item : Host.CheckedNumbers())
        alert.numbers.append(item.left(SmsTexts::kNumberLength));
    if (alert.numbers.isEmpty())
        return; // nobody to alert: nothing is sent and nothing is written
    alert.text = BodyText(Host.SenderTag(), Host.AlertText());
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
    Mailer.PrepareMessage(Host.SmtpHost(), Host.SmtpPort(), GatewayAddress(FSmsList.at(tag)),
                          FSmsText);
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
        StepFailed();
        return;
    }
    switch (RqType) {
    case smtpConnect:
        Issue(smtpHelo);
        break;
    case smtpHelo:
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
    } catch (const std::exception&) {
        // A request the client refuses at once (no host, not connected any more) is a
        // failed step like any other: the number gets its error line and the alert goes on.
        // Letting it escape would end the tick and leave the alert waiting for ever.
        if (request == smtpQuit) {
            if (!FAccepted)
                ++FSmtpErrors;
            if (FSmtpErrors > SmsTexts::kMaxSmtpErrors)
                Finish();
            else
                NumberDone();
            return;
        }
        StepFailed();
    }
}

void SmsAlert::StepFailed() {
    ++FSmtpErrors;
    Issue(smtpQuit);
}

QString SmsAlert::CurrentAddress() const {
    const int tag = Mailer.Tag();
    return tag >= 0 && tag < FSmsList.size() ? GatewayAddress(FSmsList.at(tag)) : QString();
}

void SmsAlert::NumberDone() {
    const QString address = CurrentAddress();
    const QString text = FSmtpErrors == 0 ? QLatin1String(SmsTexts::kSentPrefix) + address +
                                                QLatin1String(SmsTexts::kSentSuffix)
                                          : QLatin1String(SmsTexts::kFailedPrefix) + address +
                                                QLatin1String(SmsTexts::kFailedSuffix);
    // A failed log write is shown by the general error report, but only after the next
    // number is on its way: the alert must not stop half-way because the disk is full.
    std::exception_ptr reportError;
    try {
        const int served = Mailer.Tag();
        if (served >= 0 && served < FSmsList.size())
            Host.SmsMessageResult(FSmsList.at(served), FSmtpErrors == 0);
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
