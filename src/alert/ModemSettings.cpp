/*
 * Moves the modem section between the configuration and ModemSettings. Reading trims the device
 * and PIN and replaces bad values by defaults, and writing leaves out defaults that the
 * configuration does not already mention.
 */
#include "alert/ModemSettings.h"

#include "alert/ModemTexts.h"
#include "settings/ConfFile.h"
#include "settings/SettingsTexts.h"

#include <algorithm>

using namespace ModemTexts;

namespace {

QString Key(const char* key) {
    return QString::fromLatin1(key);
}

// 3GPP TS 22.030: a PIN has 4 to 8 digits.
bool IsPin(const QString& pin) {
    return pin.size() >= 4 && pin.size() <= 8 && std::all_of(pin.cbegin(), pin.cend(), [](QChar c) {
               return c >= QLatin1Char('0') && c <= QLatin1Char('9');
           });
}

} // namespace

ModemSettings ModemSettings::read(const ConfFile& conf, QStringList* problems) {
    ModemSettings s;
    s.device = conf.value(Key(kDevice)).trimmed();
    s.baud = conf.intValue(Key(kBaud), s.baud, kMinBaud, kMaxBaud, problems);
    const QString pin = conf.value(Key(kPin)).trimmed();
    // An empty PIN is valid and means none. A bad one, such as "12a4" or "123", leaves s.pin
    // empty, and with null problems it does so silently.
    if (pin.isEmpty() || IsPin(pin)) {
        s.pin = pin;
    } else if (problems) {
        // The value itself is a secret: only the key is named.
        problems->append(QString::fromLatin1(SettingsTexts::kConfBadValue)
                             .arg(Key(kPin), QStringLiteral("..."), QLatin1String(kPinForm)));
    }
    return s;
}

void ModemSettings::write(ConfFile& conf) const {
    const ModemSettings defaults;
    // A key already present is written even when empty or default; otherwise clearing a field
    // would leave the old value in place. A speed of 115200 is thus added only where modem/baud
    // exists.
    if (!device.isEmpty() || conf.contains(Key(kDevice)))
        conf.setValue(Key(kDevice), device);
    if (baud != defaults.baud || conf.contains(Key(kBaud)))
        conf.setValue(Key(kBaud), QString::number(baud));
    if (!pin.isEmpty() || conf.contains(Key(kPin)))
        conf.setValue(Key(kPin), pin);
}
