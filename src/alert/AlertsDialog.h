#pragma once

#include "alert/AlertSettings.h"
#include "alert/ModemSettings.h"
#include "alert/PushSettings.h"
#include "alert/SmsAlert.h"
#include "alert/SmsAlertHost.h"
#include "alert/SmtpClientMailer.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class ModemBox;
class PushChannelsBox;
class RecipientList;
class TSmtpClient;

// The "Alerts" dialog: the alert settings of Netvigil.conf beside the server, port and From
// of the "SMS Alert" group, and "Send test message", which sends one message to each checked
// number now, through a client of its own, and lists each result. The dialog stays
// responsive while it sends; Cancel stops the test.
class AlertsDialog : public QDialog, private SmsAlertHost {
    Q_OBJECT
public:
    // The "SMS Alert" group's fields the test message uses.
    struct Server {
        QLineEdit* ed_host;
        QLineEdit* ed_port;
        QLineEdit* ed_from;
        RecipientList* numbers;
    };

    AlertsDialog(QWidget* parent, const AlertSettings& settings, Server server);
    ~AlertsDialog() override;

    // The settings as the dialog shows them.
    AlertSettings Settings() const;
    void SetModemSettings(const ModemSettings& settings);
    ModemSettings Modem() const;
    void SetPushSettings(const PushSettings& settings);
    PushSettings Push() const;

    // The tallest the dialog opens (logical pixels): it fits a 1080p screen at 150 %, title
    // bar and panel included. Its content scrolls within.
    static constexpr int kMaxHeight = 600;
    static constexpr int kWindowFrameAllowance = 60;
    static constexpr int kResultLines = 6; // the test results' room, in lines

    // Controls, by purpose (tests reach them by these names).
    QComboBox* cb_security;
    QLineEdit* ed_user;
    QLineEdit* ed_password;
    QLineEdit* ed_cafile;
    QPushButton* btn_cafile;
    QLineEdit* ed_pin;
    QSpinBox* spe_timeout;
    QCheckBox* chb_recovery;
    QSpinBox* spe_repeat;
    QCheckBox* chb_notify;
    QLabel* lb_server;
    QPushButton* btn_test;
    QPushButton* btn_cancelTest;
    QProgressBar* pb_test;
    QListWidget* lst_results;
    ModemBox* box_modem;       // device, speed, PIN, with its own test
    PushChannelsBox* box_push; // ntfy, webhook, Telegram, each with its own test
    QPushButton* btn_ok;
    QPushButton* btn_cancel;

    // Opens the file chooser for the authorities' file (window-modal, does not wait).
    void BrowseCaFile();

    bool TestRunning() const { return FTestRunning; }
    void SendTestMessage();
    void CancelTest();

signals:
    void TestFinished();

protected:
    void reject() override;

private:
    AlertSettings FShown;

    // The test message's view of the window.
    QStringList CheckedNumbers() const override;
    QString SenderTag() const override;
    QString AlertText() const override;
    QString SmtpHost() const override;
    QString SmtpPort() const override;
    void ReportSmsResult(const QString& text) override;
    void SmsMessageResult(const QString& number, bool sent, const QString& reason,
                          const QString& kind) override;
    void Beep() override {}

    void Build();
    void Show(const AlertSettings& settings);
    void EndTest(const QString& line);

    Server S;
    TSmtpClient* FClient = nullptr;
    std::unique_ptr<SmtpClientMailer> FMailer;
    std::unique_ptr<SmsAlert> FAlert;
    int FSent = 0;
    // Why the number whose result line comes next failed (empty when it was sent).
    QString FReason;
    bool FTestRunning = false;
};
