#pragma once

#include <QString>

// The window as the monitor sees it: the controls it reads and writes and the four places a
// link change is reported.
class MonitorHost {
public:
    enum class Banner { White, Green, Red };

    virtual ~MonitorHost() = default;

    // Settings controls (the spin edits' values as they read, unclamped).
    virtual QString HostAddressText() const = 0;
    virtual int IntervalValue() const = 0;
    virtual int TimeoutValue() const = 0;
    virtual int TtlValue() const = 0;
    virtual int LengthValue() const = 0;
    virtual int SmsDelayValue() const = 0;

    // Alarm controls.
    virtual bool MuteChecked() const = 0;
    virtual void SetMuteChecked(bool checked) = 0;
    virtual int SoundIndex() const = 0; // 0 PC Speaker, 1 Sound Card, else silent

    // Session controls: the monitor owns whether a session runs; the caption shows it.
    virtual void SetStartStopCaption(const QString& caption) = 0;
    virtual void SetSettingsEnabled(bool enabled) = 0;
    virtual void SetBanner(Banner colour, const QString& caption) = 0;

    // Reports.
    virtual void Display(const QString& line) = 0;
    virtual void WriteLog(const QString& text) = 0; // the log stamps its own line
    virtual void SetTrayHint(const QString& hint) = 0;
    virtual void RestoreWindow() = 0;
    virtual void ShowMessage(const QString& text) = 0; // modal
};
