#pragma once

#include <QString>
#include <QStringList>

// The window as the SMS alert sees it: the "SMS Alert" controls it reads and the places
// its results go.
class SmsAlertHost {
public:
    virtual ~SmsAlertHost() = default;

    // Texts of the checked recipient items, in list order.
    virtual QStringList CheckedNumbers() const = 0;
    virtual QString SenderTag() const = 0; // ed_from
    virtual QString AlertText() const = 0; // ed_smstext
    virtual QString SmtpHost() const = 0;  // ed_host
    virtual QString SmtpPort() const = 0;  // ed_port

    // One result line: shown in the event list and appended to the log, each copy with its
    // own timestamp in front of `text`.
    virtual void ReportSmsResult(const QString& text) = 0;
    // Each number's outcome, for history, metrics and notifications; raised before its line.
    // reason: why it failed, in words, on one line (a server's words with their control
    // characters escaped); kind: a short fixed word for it (one of FailureKinds). Both empty
    // when sent.
    virtual void SmsMessageResult(const QString& number, bool sent, const QString& reason,
                                  const QString& kind) {
        Q_UNUSED(number);
        Q_UNUSED(sent);
        Q_UNUSED(reason);
        Q_UNUSED(kind);
    }
    // The default system sound.
    virtual void Beep() = 0;
};
