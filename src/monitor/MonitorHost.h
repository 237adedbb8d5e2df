#pragma once

#include <QString>

// Where the monitor reports: the window's list, log, banner, tray and session controls, or
// netvigild's standard output and log. The values it works by are its own (MonitorSettings).
class MonitorHost {
public:
    // Amber: the main host answers but is unusable (only with [degraded] main=true).
    enum class Banner { White, Green, Red, Amber };

    virtual ~MonitorHost() = default;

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
