/*
 * Sends one extra target's alert by standing between the alert logic and the main alert's host.
 * Numbers, sender tag, server and port are asked of Main at each call, and results and beeps go
 * back to it. Only the text differs, and a finished request comes back through the client's
 * OnRequestDone.
 */
#include "monitor/TargetSmsAlert.h"

#include "monitor/TargetTexts.h"
#include "smtp/SmtpClient.h"

#include <utility>

TargetSmsAlert::TargetSmsAlert(const QString& host, SmsAlertHost& main,
                               std::function<bool()> ending, QObject* parent)
    : QObject(parent), Host(host), Main(main), Client(new TSmtpClient(this)), Mailer(*Client),
      Alert(*this, Mailer) {
    Alert.SetHostLabel(host);
    Client->OnRequestDone = [this, ending = std::move(ending)](TSmtpClientBase*, TSmtpRequest rq,
                                                               quint16 code) {
        if (!ending())
            Alert.SmtpClientRequestDone(rq, code);
    };
}

QString TargetSmsAlert::TextFor(const QString& host, const QString& text) {
    // One arg() call puts both values in, so a "%2" inside the host is not replaced by the text.
    return text.trimmed().isEmpty() ? TargetTexts::SmsDownBare.arg(host)
                                    : TargetTexts::SmsDown.arg(host, text.trimmed());
}

QStringList TargetSmsAlert::CheckedNumbers() const {
    return Main.CheckedNumbers();
}
QString TargetSmsAlert::SenderTag() const {
    return Main.SenderTag();
}
QString TargetSmsAlert::AlertText() const {
    // Host "gw" with reason "timeout" reads "gw (timeout)" in the text.
    return TextFor(Reason.isEmpty() ? Host : Host + TargetTexts::DownBecause.arg(Reason),
                   Main.AlertText());
}
QString TargetSmsAlert::SmtpHost() const {
    return Main.SmtpHost();
}
QString TargetSmsAlert::SmtpPort() const {
    return Main.SmtpPort();
}
void TargetSmsAlert::ReportSmsResult(const QString& text) {
    Main.ReportSmsResult(text);
}
void TargetSmsAlert::SmsMessageResult(const QString& number, bool sent, const QString& reason,
                                      const QString& kind) {
    Main.SmsMessageResult(number, sent, reason, kind);
}
void TargetSmsAlert::Beep() {
    Main.Beep();
}
