/*
 * Turns what the monitor and the SMS alert ask for into reads of the settings and lines on
 * standard output, standard error and the log. WriteSettings copies the monitor's values in one
 * go, so a later change to Settings needs another call, while the alert getters read Settings
 * afresh each time. The log pointer must be set before the first log line; Netvigild's constructor
 * does so once its session is built.
 */
#include "daemon/DaemonHost.h"

#include "daemon/DaemonSettings.h"
#include "daemon/DaemonTexts.h"
#include "daemon/ListOutput.h"
#include "monitor/MonitorSettings.h"
#include "monitor/MonitorTexts.h"
#include "platform/EventLog.h"
#include "platform/Timestamp.h"

#include <cstdio>

using S = SettingsControls;

DaemonHost::DaemonHost(DaemonSettings& settings, ListOutput& out)
    : Settings(settings), Out(out), Caption(MonitorTexts::CaptionStart) {}

// DaemonSettings::value does not clamp, so Netvigild::start runs SpinRangeCheck::clamp and puts in
// the host argument before it calls this.
void DaemonHost::WriteSettings(MonitorSettings& into) const {
    into.setAddress(Settings.text(S::EipAdr));
    into.setInterval(Settings.value(S::SEint));
    into.setTimeout(Settings.value(S::SEto));
    into.setTtl(Settings.value(S::SEttl));
    into.setLength(Settings.value(S::SElen));
    into.setSmsDelay(Settings.value(S::spe_delay));
    into.setSound(-1); // no one sits at a server
}

void DaemonHost::Display(const QString& line) {
    Out.line(line);
}

void DaemonHost::WriteLog(const QString& text) {
    WriteLogLine(text, Timestamp::Pattern::WithSpace);
}

bool DaemonHost::WriteLogLine(const QString& text, Timestamp::Pattern pattern) {
    // The log throws once when a failure starts; the lines wait for the disk meanwhile.
    try {
        return Log->appendLine(text, pattern);
    } catch (const LogWriteError& e) {
        std::fprintf(stderr, "%s: %s\n", DaemonTexts::kProgram, e.what());
        return false;
    }
}

void DaemonHost::ShowMessage(const QString& text) {
    LastMessage = text;
    std::fprintf(stderr, "%s: %s\n", DaemonTexts::kProgram, text.toLocal8Bit().constData());
}

QStringList DaemonHost::CheckedNumbers() const {
    return Settings.checkedRecipients();
}
QString DaemonHost::SenderTag() const {
    return Settings.text(S::ed_from);
}
QString DaemonHost::AlertText() const {
    return Settings.text(S::ed_smstext);
}
QString DaemonHost::SmtpHost() const {
    return Settings.text(S::ed_host);
}
QString DaemonHost::SmtpPort() const {
    return Settings.text(S::ed_port);
}

// The list line is stamped here because Display passes on what it is given; the log gets the bare
// text and a timestamp pattern.
void DaemonHost::ReportSmsResult(const QString& text) {
    Display(Timestamp::line(text));
    WriteLog(text);
}
