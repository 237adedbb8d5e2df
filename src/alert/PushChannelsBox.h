#pragma once

#include "alert/PushSettings.h"

#include <QGroupBox>

class AlertPolicy;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The Alerts dialog's section for the push channels: one row of fields per channel (ntfy,
// webhook, Telegram) with its own "Send test", which posts a test message through that
// channel as the fields say now and shows the result beside the button.
class PushChannelsBox : public QGroupBox {
    Q_OBJECT

public:
    explicit PushChannelsBox(QWidget* parent = nullptr);
    ~PushChannelsBox() override;

    void setSettings(const PushSettings& settings);
    // The shown fields, with what the box does not show (ca files, timeout) as they were set.
    PushSettings settings() const;

    enum Channel { Ntfy, Webhook, Telegram, ChannelCount };
    void sendTest(Channel channel);

    QLineEdit* ed_ntfyUrl;
    QLineEdit* ed_ntfyToken;
    QLineEdit* ed_ntfyPriority;
    QLineEdit* ed_webhookUrl;
    QComboBox* cb_webhookFormat;
    QLineEdit* ed_telegramToken;
    QLineEdit* ed_telegramChatId;
    QPushButton* btn_test[ChannelCount];
    QLabel* lb_result[ChannelCount];

signals:
    void testFinished(int channel);

private:
    PushSettings FBase;
    AlertPolicy* FTests;
};
