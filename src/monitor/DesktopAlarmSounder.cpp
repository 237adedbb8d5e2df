/*
 * Passes alarm tones to Tones and the system sound to System, keeping the last Play() result as
 * the fault text.
 */
#include "monitor/DesktopAlarmSounder.h"

#include "platform/SystemSound.h"
#include "platform/TonePlayer.h"

#include <QCoreApplication>

void DesktopAlarmSounder::PlayTone(int frequencyHz, int durationMs) {
    Tones.Beep(frequencyHz, durationMs);
}

void DesktopAlarmSounder::PlaySystemSound() {
    Fault = System.Play();
}

void DesktopAlarmSounder::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}
