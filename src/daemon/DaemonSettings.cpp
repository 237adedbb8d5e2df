#include "daemon/DaemonSettings.h"

#include "settings/SettingsDefaults.h"

#include <QStringList>

DaemonSettings::DaemonSettings() : Sound(SettingsDefaults::kSoundIndex) {
    for (int f = 0; f < TextFieldCount; ++f)
        Texts[f] = QString::fromLatin1(SettingsDefaults::text(TextField(f)));
}

int DaemonSettings::value(TextField field) const {
    bool ok = false;
    const int v = Texts[field].trimmed().toInt(&ok, 10);
    return ok ? v : SettingsDefaults::minimum(field);
}

QStringList DaemonSettings::checkedRecipients() const {
    QStringList out;
    for (const auto& [text, checked] : Recipients)
        if (checked)
            out.append(text);
    return out;
}
