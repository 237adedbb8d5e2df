#pragma once

#include "alert/AlertMessage.h"
#include "alert/AlertSettings.h"
#include "alert/SmsAlert.h"
#include "alert/SmsAlertHost.h"
#include "alert/SmtpClientMailer.h"

#include <QString>
#include <QStringList>

#include <functional>

class DaemonSettings;
class TSmtpClient;

// The SMS by mail's part of netvigild --test-alert: the test text, as the alert's mail, to
// each checked number through the SMTP server and the gateway the settings name, one
// exchange after the other. Each number's outcome comes as it is known, then the end.
class MailSmsTest : public SmsAlertHost {
public:
    MailSmsTest(const DaemonSettings& settings, const AlertSettings& alertSettings);
    ~MailSmsTest() override;
    MailSmsTest(const MailSmsTest&) = delete;
    MailSmsTest& operator=(const MailSmsTest&) = delete;

    // The numbers a test goes to (none: no test).
    QStringList numbers() const;
    // Starts the test; false when nothing was started (no checked number). done follows the
    // last outcome, through the event loop.
    bool start(std::function<void(const AlertOutcome&)> outcome, std::function<void()> done);

    // SmsAlertHost
    QStringList CheckedNumbers() const override;
    QString SenderTag() const override;
    QString AlertText() const override;
    QString SmtpHost() const override;
    QString SmtpPort() const override;
    void ReportSmsResult(const QString& text) override;
    void SmsMessageResult(const QString& number, bool sent, const QString& reason,
                          const QString& kind) override;
    void Beep() override {}

private:
    const DaemonSettings& Settings;
    TSmtpClient* FClient;
    SmtpClientMailer FMailer;
    SmsAlert FAlert;
    std::function<void(const AlertOutcome&)> FOutcome;
    std::function<void()> FDone;
};
