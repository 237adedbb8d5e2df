/*
 * Passes tones and the system sound to the platform's players, keeping the text returned by the
 * last system sound and deriving the tone fault from the tone player's last result.
 */
#include "monitor/DesktopAlarmSounder.h"

#include "monitor/MonitorTexts.h"
#include "platform/SystemSound.h"
#include "platform/TonePlayer.h"

#include <QCoreApplication>

void DesktopAlarmSounder::PlayTone(int frequencyHz, int durationMs) {
    Tones.Beep(frequencyHz, durationMs);
}

QString DesktopAlarmSounder::ToneFault() const {
    return Tones.LastPlayed() ? QString() : MonitorTexts::ToneAlarmNoDevice;
}

void DesktopAlarmSounder::PlaySystemSound() {
    Fault = System.Play();
}

void DesktopAlarmSounder::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}
