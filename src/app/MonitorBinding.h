#pragma once

#include "monitor/DesktopAlarmSounder.h"
#include "monitor/MonitorHost.h"
#include "monitor/MonitorSettings.h"
#include "platform/AlsaTonePlayer.h"
#include "platform/SystemSound.h"

#include <QHash>
#include <QIcon>

#include <array>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TLabel;
class TRadioGroup;
class TSpinEdit;
class TTrayIcon;

// Binds the window's "Ping Settings" group, Start/Stop, the banner, the tray icon and the sound
// alarm to the link monitor.
class MonitorBinding : public MonitorHost {
public:
    struct Controls {
        QLineEdit* EipAdr;
        TSpinEdit* SEint;
        TSpinEdit* SEto;
        TSpinEdit* SEttl;
        TSpinEdit* SElen;
        TSpinEdit* spe_delay;
        QCheckBox* chbox_mute;
        TRadioGroup* rg_sound;
        QPushButton* BstartStop;
        QGroupBox* GBset;
        TLabel* Label1;
        TTrayIcon* TrayIcon1;
    };
    // What the window itself does for the monitor: its event list, its log file, and bringing
    // itself back from the tray.
    struct Window {
        std::function<void(const QString& line)> display;
        std::function<void(const QString& text)> writeLog;
        std::function<void()> restore;
    };

    MonitorBinding(Controls controls, Window window);

    AlarmSounder& Sounder() { return FSounder; }
    // The controls' values written into the monitor's settings now and at every change, and
    // the changes the monitor makes (the mute it clears) shown on the controls.
    void Bind(MonitorSettings& settings);
    void SetStartStopCaption(const QString& caption) override;
    void SetSettingsEnabled(bool enabled) override;
    void SetBanner(Banner colour, const QString& caption) override;
    void Display(const QString& line) override;
    void WriteLog(const QString& text) override;
    void SetTrayHint(const QString& hint) override;
    void RestoreWindow() override;
    void ShowMessage(const QString& text) override;

    // The extra targets being watched beside the main host: how many are down of how many
    // (0, 0 while none is). With any, the tray's tooltip counts the targets down (the main host
    // among them) and its icon carries that count as a badge.
    void SetExtraTargets(int down, int count);

private:
    void ShowTrayState();
    void Show(const MonitorSettings& settings, MonitorSettings::Value which);

    Controls C;
    Window W;
    std::array<QIcon, 4> TrayIcons; // idle, up, down, degraded: the picture follows the banner
    QHash<int, QIcon> BadgedIcons;  // by state * 1000 + badge: the tray skips an icon it shows
    Banner Shown = Banner::White;
    int ExtrasDown = 0;
    int Extras = 0;
    AlsaTonePlayer Tones;
    SystemSound System;
    DesktopAlarmSounder FSounder;
};
