#pragma once

#include "monitor/AlarmSounder.h"

class TonePlayer;
class SystemSound;

// The alarm on this desktop: tones through the tone player, the sound theme's event, and the
// event loop run between tones so the window stays responsive.
class DesktopAlarmSounder : public AlarmSounder {
public:
    DesktopAlarmSounder(TonePlayer& tones, SystemSound& system) : Tones(tones), System(system) {}

    void PlayTone(int frequencyHz, int durationMs) override;
    void PlaySystemSound() override;
    QString SystemSoundFault() const override { return Fault; }
    QString ToneFault() const override;
    void ProcessPendingEvents() override;

private:
    TonePlayer& Tones;
    SystemSound& System;
    QString Fault;
};
