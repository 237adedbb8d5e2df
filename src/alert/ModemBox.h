#pragma once

#include "alert/ModemChannel.h"
#include "alert/ModemSettings.h"

#include <QGroupBox>
#include <QStringList>

class GsmModem;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The Alerts dialog's section for the GSM modem: device, speed and the SIM's PIN, with its own
// "Send test", which sends the test message to the checked numbers through the modem as the
// fields say now and shows each number's result below the button.
class ModemBox : public QGroupBox {
    Q_OBJECT

public:
    // numbers: the numbers a test goes to (the checked ones, as the [sms] rule reads them).
    explicit ModemBox(ModemChannel::NumberSource numbers, QWidget* parent = nullptr);
    ~ModemBox() override;

    void setSettings(const ModemSettings& settings);
    // The shown fields, read back through the file's own checks.
    ModemSettings settings() const;

    void setNumberPlan(const PhoneNumber::Plan& plan);
    void sendTest();
    GsmModem& modem() { return *FModem; }

    QLineEdit* ed_device;
    QSpinBox* spe_baud;
    QLineEdit* ed_pin;
    QPushButton* btn_test;
    QLabel* lb_result;

signals:
    void testFinished();

private:
    ModemChannel::NumberSource FNumbers;
    GsmModem* FModem;
};
