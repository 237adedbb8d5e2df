#pragma once

#include "alert/SmsAlert.h"
#include "alert/SmsAlertHost.h"
#include "alert/SmtpClientMailer.h"

#include <QObject>
#include <QString>

#include <functional>

class TSmtpClient;

// One extra target's SMS by mail: the main alert's numbers, server and rule, its own SMTP
// client (so that no two hosts' alerts wait for each other), and a text and failure lines that
// name the host.
class TargetSmsAlert : public QObject, private SmsAlertHost {
    Q_OBJECT
public:
    // ending: true once the program ends (late completions find nobody).
    TargetSmsAlert(const QString& host, SmsAlertHost& main, std::function<bool()> ending,
                   QObject* parent = nullptr);

    SmsAlert& alert() { return Alert; }
    // Why the host is down, when known: its texts name it after the host.
    void setReason(const QString& reason) { Reason = reason; }
    // The body's text: "Link DOWN to <host>: " and the "SMS Alert" group's text.
    static QString TextFor(const QString& host, const QString& text);

private:
    QStringList CheckedNumbers() const override;
    QString SenderTag() const override;
    QString AlertText() const override;
    QString SmtpHost() const override;
    QString SmtpPort() const override;
    void ReportSmsResult(const QString& text) override;
    void SmsMessageResult(const QString& number, bool sent, const QString& reason,
                          const QString& kind) override;
    void Beep() override;

    const QString Host;
    QString Reason;
    SmsAlertHost& Main;
    TSmtpClient* Client;
    SmtpClientMailer Mailer;
    SmsAlert Alert;
};
