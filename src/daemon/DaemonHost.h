#pragma once

#include "alert/SmsAlertHost.h"
#include "monitor/AlarmSounder.h"
#include "monitor/MonitorHost.h"
#include "platform/Timestamp.h"

#include <QString>

class DaemonSettings;
class MonitorSettings;
class EventLog;
class ListOutput;

// The headless program as the monitor and the SMS alert see it: values from the settings,
// every list line to standard output, the log lines to the log. No banner, tray or window;
// messages go to standard error; the sound alarm is silent (no one sits at a server).
class DaemonHost : public MonitorHost, public SmsAlertHost, public AlarmSounder {
public:
    DaemonHost(DaemonSettings& settings, ListOutput& out);
    // The session's log, which it owns; set before the first line.
    void setLog(EventLog& log) { Log = &log; }

    // The values of Netvigil.ini (and the host given on the command line) as the monitor works
    // by them; the sound alarm silent whatever the file chose for the window.
    void WriteSettings(MonitorSettings& into) const;

    // MonitorHost
    void SetStartStopCaption(const QString& caption) override { Caption = caption; }
    void SetSettingsEnabled(bool) override {}
    void SetBanner(Banner, const QString&) override {}
    void Display(const QString& line) override;
    void WriteLog(const QString& text) override; // never throws: see WriteLogLine
    // A failed write never ends the program nor cuts a report short: the reason goes to
    // standard error once (until a write succeeds again) and the program goes on.
    bool WriteLogLine(const QString& text, Timestamp::Pattern pattern);
    void SetTrayHint(const QString&) override {}
    void RestoreWindow() override {}
    void ShowMessage(const QString& text) override;

    // SmsAlertHost
    QStringList CheckedNumbers() const override;
    QString SenderTag() const override;
    QString AlertText() const override;
    QString SmtpHost() const override;
    QString SmtpPort() const override;
    void ReportSmsResult(const QString& text) override;
    void Beep() override {}

    // AlarmSounder: silent.
    void PlayTone(int, int) override {}
    void PlaySystemSound() override {}
    void ProcessPendingEvents() override {}

    // The last message shown (the designed modal messages: "Not valid IP address." ...).
    const QString& lastMessage() const { return LastMessage; }

private:
    DaemonSettings& Settings;
    EventLog* Log = nullptr;
    ListOutput& Out;
    QString Caption;
    QString LastMessage;
};
