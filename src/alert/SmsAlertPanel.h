#pragma once

#include "alert/SmsAlertHost.h"
#include "alert/SmsNumberRule.h"

#include <QString>

#include <functional>
#include <memory>

class QLineEdit;
class RecipientList;
class SystemSound;

// The "SMS Alert" group of the window: the recipient list's Add, Change and Delete, the
// Activate button, and the fields the SMS alert reads and the place its results go.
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

    SmsAlertPanel(Controls controls, ResultSink report);
    ~SmsAlertPanel() override;

    void btn_addClick();
    void btn_changeClick();
    void btn_delClick();
    void btn_sms2emailClick();

    // True when the text may be stored as a recipient: it begins with "35988" (or as [sms]
    // number_prefix= says).
    bool IsGsmNumber(const QString& text) const;
    void SetNumberRule(const SmsNumberRule& rule) { FRule = rule; }

    QStringList CheckedNumbers() const override;
    QString SenderTag() const override;
    QString AlertText() const override;
    QString SmtpHost() const override;
    QString SmtpPort() const override;
    void ReportSmsResult(const QString& text) override;
    void Beep() override;

private:
    // Asks for a number starting from `value`; false when cancelled or refused.
    bool AskNumber(QString& value);

    Controls C;
    ResultSink Report;
    std::unique_ptr<SystemSound> FSound;
    SmsNumberRule FRule;
};
