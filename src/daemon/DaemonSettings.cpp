/*
 * Fills the spin fields with their design values and reads numbers and ticked recipients back from
 * the stored texts.
 */
#include "daemon/DaemonSettings.h"

#include "settings/SettingsDefaults.h"

#include <QStringList>

DaemonSettings::DaemonSettings() : Sound(SettingsDefaults::kSoundIndex) {
    for (int f = 0; f < TextFieldCount; ++f)
        if (SettingsDefaults::isSpin(TextField(f)))
            Texts[f] = QString::number(SettingsDefaults::spin(TextField(f)).value);
}

int DaemonSettings::value(TextField field) const {
    bool ok = false;
    // " 250 " gives 250, while "abc" or "2.5" gives the field's minimum.
    const int v = Texts[field].trimmed().toInt(&ok, 10);
    return ok ? v : SettingsDefaults::spin(field).min;
}

QStringList DaemonSettings::checkedRecipients() const {
    QStringList out;
    for (const auto& [text, checked] : Recipients)
        if (checked)
            out.append(text);
    return out;
}
