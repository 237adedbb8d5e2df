#include "alert/AlertSettings.h"

#include "alert/AlertSettingsTexts.h"
#include "settings/ConfFile.h"
#include "settings/MyCript.h"
#include "settings/SettingsTexts.h"

#include <algorithm>

using namespace AlertSettingsTexts;

namespace {

QString Key(const char* key) {
    return QString::fromLatin1(key);
}

void Complain(QStringList* problems, const char* key, const QString& value, const char* expected) {
    if (problems)
        problems->append(QString::fromLatin1(SettingsTexts::kConfBadValue)
                             .arg(Key(key), value.left(64), QLatin1String(expected)));
}

// Colons and blanks are allowed, as certificate tools print fingerprints with them.
QString NormalisedPin(const QString& text) {
    QString pin = text.toLower();
    pin.removeIf([](QChar c) { return c == QLatin1Char(':') || c.isSpace(); });
    return pin;
}

bool IsHexDigest(const QString& pin) {
    if (pin.size() != kSha256HexDigits)
        return false;
    return std::all_of(pin.cbegin(), pin.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

} // namespace

QString AlertSettings::SecurityName(SmtpSecurity security) {
    switch (security) {
    case SmtpSecurity::StartTls:
        return QLatin1String(kSecurityStartTls);
    case SmtpSecurity::Tls:
        return QLatin1String(kSecurityTls);
    case SmtpSecurity::None:
        break;
    }
    return QLatin1String(kSecurityNone);
}

AlertSettings AlertSettings::read(const ConfFile& conf, QStringList* problems) {
    AlertSettings s;
    if (conf.contains(Key(kSecurity))) {
        const QString v = conf.value(Key(kSecurity));
        const QString name = v.trimmed().toLower();
        if (name == QLatin1String(kSecurityStartTls))
            s.security = SmtpSecurity::StartTls;
        else if (name == QLatin1String(kSecurityTls))
            s.security = SmtpSecurity::Tls;
        else if (name != QLatin1String(kSecurityNone))
            Complain(problems, kSecurity, v, kSecurityChoices);
    }
    s.user = conf.value(Key(kUser)).trimmed();
    // A password written in the clear is said and not used (so never sent); only the
    // scrambled form, as --set-password or the Alerts dialog store it, is read.
    if (const QString stored = conf.value(Key(kPassword)).trimmed(); IsScrambledForm(stored)) {
        s.password = UnscramblePassword(stored);
    } else if (problems) {
        problems->append(QString::fromLatin1(kPasswordNotScrambled));
    }
    s.caFile = conf.value(Key(kCaFile)).trimmed();
    if (conf.contains(Key(kPinSha256))) {
        const QString v = conf.value(Key(kPinSha256));
        const QString pin = NormalisedPin(v);
        if (pin.isEmpty() || IsHexDigest(pin))
            s.pinSha256 = pin;
        else
            Complain(problems, kPinSha256, v, kPinForm);
    }
    s.timeoutSeconds =
        conf.intValue(Key(kTimeout), s.timeoutSeconds, kMinTimeout, kMaxTimeout, problems);
    s.onRecovery = conf.boolValue(Key(kOnRecovery), s.onRecovery, problems);
    s.repeatMinutes =
        conf.intValue(Key(kRepeatMinutes), s.repeatMinutes, 0, kMaxRepeatMinutes, problems);
    s.notifyDesktop = conf.boolValue(Key(kNotifyDesktop), s.notifyDesktop, problems);
    return s;
}

void AlertSettings::write(ConfFile& conf) const {
    conf.setValue(Key(kSecurity), SecurityName(security));
    conf.setValue(Key(kUser), user);
    // Scrambled like the access password: never in the clear, whatever else reads the file.
    conf.setValue(Key(kPassword), ScramblePassword(password));
    conf.setValue(Key(kCaFile), caFile);
    conf.setValue(Key(kPinSha256), pinSha256);
    conf.setValue(Key(kTimeout), QString::number(timeoutSeconds));
    conf.setValue(Key(kOnRecovery), QLatin1String(onRecovery ? "true" : "false"));
    conf.setValue(Key(kRepeatMinutes), QString::number(repeatMinutes));
    conf.setValue(Key(kNotifyDesktop), QLatin1String(notifyDesktop ? "true" : "false"));
}
