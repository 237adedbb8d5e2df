#pragma once

#include "monitor/DesktopAlarmSounder.h"
#include "monitor/LinkMonitor.h"
#include "monitor/MonitorHost.h"
#include "monitor/PingEchoSource.h"
#include "monitor/QTimerTickTimer.h"
#include "platform/AlsaTonePlayer.h"
#include "platform/SystemSound.h"

class TForm1;

// Binds the main window's controls, fields and components (Ping, Timer, TrayIcon1) to the link
// monitor. The window's handlers forward to Core().
class MonitorBinding : public MonitorHost {
public:
    explicit MonitorBinding(TForm1& form);

    LinkMonitor& Core() { return Monitor; }

    QString HostAddressText() const override;
    int IntervalValue() const override;
    int TimeoutValue() const override;
    int TtlValue() const override;
    int LengthValue() const override;
    int SmsDelayValue() const override;
    bool MuteChecked() const override;
    void SetMuteChecked(bool checked) override;
    int SoundIndex() const override;
    QString StartStopCaption() const override;
    void SetStartStopCaption(const QString& caption) override;
    void SetSettingsEnabled(bool enabled) override;
    void SetBanner(Banner colour, const QString& caption) override;
    void Display(const QString& line) override;
    void WriteLog(const QString& text) override;
    void SetTrayHint(const QString& hint) override;
    void RestoreWindow() override;
    void ShowMessage(const QString& text) override;

private:
    TForm1& Form;
    PingEchoSource Echo;
    QTimerTickTimer Ticks;
    AlsaTonePlayer Tones;
    SystemSound System;
    DesktopAlarmSounder Sounder;
    LinkMonitor Monitor;
};
