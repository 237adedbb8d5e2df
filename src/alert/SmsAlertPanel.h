#pragma once

#include "alert/SmsAlert.h"
#include "alert/SmsAlertHost.h"
#include "alert/SmtpClientMailer.h"

#include <QString>

#include <functional>
#include <memory>

class QLineEdit;
class RecipientList;
class SystemSound;
class TSmtpClientBase;

// The "SMS Alert" group of the window: the recipient list's Add, Change and Delete, the
// Activate button, and the SMS alert that reads its fields and reports its results.
class SmsAlertPanel : public SmsAlertHost {
public:
    struct Controls {
        QLineEdit* ed_host;
        QLineEdit* ed_port;
        QLineEdit* ed_from;
        QLineEdit* ed_smstext;
        RecipientList* chLstBox_gsm;
    };
    // Receives the text of a result line; it is shown and logged, each with its own stamp.
    using ResultSink = std::function<void(const QString& text)>;

    SmsAlertPanel(Controls controls, TSmtpClientBase& client, SmsFields fields, ResultSink report);
    ~SmsAlertPanel() override;

    void btn_addClick();
    void btn_changeClick();
    void btn_delClick();
    void btn_sms2emailClick();

    SmsAlert& Alert() { return FAlert; }

    // True when the text may be stored as a recipient: it begins with "35988" (or as [sms]
    // number_prefix= says).
    bool IsGsmNumber(const QString& text) const;

    QStringList CheckedNumbers() const override;
    QString SenderTag() const override;
    QString AlertText() const override;
    QString SmtpHost() const override;
    QString SmtpPort() const override;
    void ReportSmsResult(const QString& text) override;
    void SmsMessageResult(const QString& number, bool sent, const QString& reason,
                          const QString& kind) override;
    void Beep() override;

    // Each number's outcome (reason: why it failed; kind: its short word), for the history and
    // the metrics; none by default.
    std::function<void(const QString& number, bool sent, const QString& reason,
                       const QString& kind)>
        OnMessageResult;
    // The same, for the notices when alerting fails (set by the window).
    std::function<void(const QString& number, bool sent, const QString& reason)> OnMessageNotice;

private:
    // Asks for a number starting from `value`; false when cancelled or refused.
    bool AskNumber(QString& value);

    Controls C;
    ResultSink Report;
    SmtpClientMailer FMailer;
    SmsAlert FAlert;
    std::unique_ptr<SystemSound> FSound;
};
