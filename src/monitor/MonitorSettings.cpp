/*
 * Holds the values the monitor works by and announces each real change. Every setter goes through
 * one template, which compares, stores and then signals with the value's tag.
 */
#include "monitor/MonitorSettings.h"

#include "settings/SettingsDefaults.h"

namespace D = SettingsDefaults;
using S = SettingsControls;

// Nothing is emitted here; the address starts empty and the mute off, from the members' own
// defaults.
MonitorSettings::MonitorSettings(QObject* parent)
    : QObject(parent), FInterval(D::spin(S::SEint).value), FTimeout(D::spin(S::SEto).value),
      FTtl(D::spin(S::SEttl).value), FLength(D::spin(S::SElen).value),
      FSmsDelay(D::spin(S::spe_delay).value), FSound(D::kSoundIndex) {}

template <typename T> void MonitorSettings::write(T& field, const T& value, Value which) {
    if (field == value)
        return;
    // Stored before the signal, so a directly connected slot that reads the getter sees the new
    // value, and one that writes it back ends at the comparison above.
    field = value;
    emit changed(which);
}

void MonitorSettings::setAddress(const QString& address) {
    write(FAddress, address, Value::Address);
}
void MonitorSettings::setInterval(int seconds) {
    write(FInterval, seconds, Value::Interval);
}
void MonitorSettings::setTimeout(int seconds) {
    write(FTimeout, seconds, Value::Timeout);
}
void MonitorSettings::setTtl(int ttl) {
    write(FTtl, ttl, Value::Ttl);
}
void MonitorSettings::setLength(int length) {
    write(FLength, length, Value::Length);
}
void MonitorSettings::setSmsDelay(int ticks) {
    write(FSmsDelay, ticks, Value::SmsDelay);
}
void MonitorSettings::setMute(bool mute) {
    write(FMute, mute, Value::Mute);
}
void MonitorSettings::setSound(int index) {
    write(FSound, index, Value::Sound);
}
