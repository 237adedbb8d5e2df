/*
 * Carries the alert settings between a ConfFile and an AlertSettings value. Reading starts from a
 * default-built value and replaces it field by field; text that fails one of the checks here is
 * reported through the problems list and the default stays, so one bad key never stops the rest
 * from being read. Writing goes the other way and does not run the checks again: it stores the
 * fields as they stand. The basic keys are written each time, the additional ones only under the
 * rule in WriteIfSet.
 */
#include "alert/AlertSettings.h"

#include "alert/AlertSettingsTexts.h"
#include "platform/PeerText.h"
#include "settings/ConfFile.h"
#include "settings/MyCript.h"

#include <algorithm>

using namespace AlertSettingsTexts;

namespace {

QString Key(const char* key) {
    return QString::fromLatin1(key);
}

// Colons and blanks are allowed, as certificate tools print fingerprints with them.
QString NormalisedPin(const QString& text) {
    QString pin = text.toLower();
    // Lower case first, then the separators go: "AB:CD 01" becomes "abcd01", so IsHexDigest need
    // only know a to f and a fixed length.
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

// Covers the C0 and C1 ranges, DEL, and the Unicode line and paragraph separators, so a tab counts
// as a control character too.
bool IsControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F ||
           (c.unicode() >= 0x80 && c.unicode() < 0xA0) || c == QChar(0x2028) || c == QChar(0x2029);
}

bool IsHostChar(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
           c == QLatin1Char('.');
}

// ASCII letters only, so an internationalised name has to be given in its xn-- form. The length
// limit is that of a DNS name in text form.
bool IsDomain(QStringView text) {
    return !text.isEmpty() && text.size() <= 253 && !text.startsWith(QLatin1Char('.')) &&
           !text.endsWith(QLatin1Char('.')) && std::all_of(text.begin(), text.end(), IsHostChar);
}

// An address as MAIL FROM carries it and a header shows it: local@domain, printable ASCII, no
// blanks, no brackets or quotes that would end the command or the header early.
bool IsAddress(const QString& text) {
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    // Refuses both a missing @ (index -1) and an empty local part (index 0).
    if (at <= 0 || text.size() > kMaxHeaderValue)
        return false;
    const QStringView local = QStringView(text).first(at);
    // The split is at the last @, and a further @ is among the refused characters: in "a@b@c" the
    // local part is "a@b", so the address fails.
    const bool localOk = std::all_of(local.begin(), local.end(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7F &&
               !QStringLiteral("<>()[]\\,;:\"@").contains(c);
    });
    return localOk && IsDomain(QStringView(text).mid(at + 1));
}

bool IsOneLine(const QString& text) {
    return text.size() <= kMaxHeaderValue && std::none_of(text.cbegin(), text.cend(), IsControl);
}

bool IsHeloName(const QString& text) {
    // Brackets mark an address literal, for which a colon is allowed as IPv6 needs it. The size
    // test must come before all_of: it refuses "[]", and for a lone "[", which both starts and
    // ends the match, the range from begin + 1 to end - 1 would run backwards.
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        return text.size() > 2 && text.size() <= 64 &&
               std::all_of(text.cbegin() + 1, text.cend() - 1,
                           [](QChar c) { return IsHostChar(c) || c == QLatin1Char(':'); });
    return IsDomain(text);
}

bool IsDigits(const QString& text) {
    // Empty text passes here, since all_of holds for an empty range; Checked accepts an empty
    // value before it calls any check.
    return text.size() <= 15 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return c >= QLatin1Char('0') && c <= QLatin1Char('9');
           });
}

// ITU-T E.164 country codes have 1 to 3 digits and none begins with 0.
bool IsCountryCode(const QString& text) {
    return text.size() <= 3 && !text.startsWith(QLatin1Char('0')) && IsDigits(text);
}

bool IsInternationalPrefix(const QString& text) {
    return text.size() >= 2 && text.size() <= 4 && IsDigits(text);
}

// A key that is set and passes check gives its trimmed value; one that fails is named in
// problems and gives fallback.
QString Checked(const ConfFile& conf, const char* key, bool (*check)(const QString&),
                const char* expected, const QString& fallback, QStringList* problems) {
    if (!conf.contains(Key(key)))
        return fallback;
    const QString raw = conf.value(Key(key));
    const QString value = raw.trimmed();
    // A key that is present but empty counts as a choice and gives empty text, not the fallback.
    // Only a missing key or a failed check gives the fallback.
    if (value.isEmpty() || check(value))
        return value;
    // The value may hold a line break meant to forge a header: shown escaped, never raw.
    ConfFile::complain(problems, key, PeerText::oneLine(raw, 64), expected);
    return fallback;
}

// Keys beside the designed ones are written only when set or already in the file, so a
// file that never had them stays without them.
void WriteIfSet(ConfFile& conf, const char* key, const QString& value, const QString& fallback) {
    // A key already in the file must be written even when the value is back at its default. Were a
    // subject cleared and the key skipped, the old subject would be read again next time.
    if (value != fallback || conf.contains(Key(key)))
        conf.setValue(Key(key), value);
}

} // namespace

QString AlertSettings::EnvelopeSender() const {
    if (!mailFrom.isEmpty())
        return mailFrom;
    // The user name is read without a check, as a login need not be an address, so it is tested
    // here before it serves as sender. An empty result means that neither field gives one.
    return IsAddress(user) ? user : QString();
}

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
        // The name for no encryption assigns nothing and is merely not reported, so it relies on
        // the default of security being SmtpSecurity::None. An unknown name keeps that default as
        // well, with a complaint.
        if (name == QLatin1String(kSecurityStartTls))
            s.security = SmtpSecurity::StartTls;
        else if (name == QLatin1String(kSecurityTls))
            s.security = SmtpSecurity::Tls;
        else if (name != QLatin1String(kSecurityNone))
            ConfFile::complain(problems, kSecurity, v, kSecurityChoices);
    }
    s.user = conf.value(Key(kUser)).trimmed();
    // A password written in the clear is said and not used (so never sent); only the
    // scrambled form, as --set-password or the Alerts dialog store it, is read.
    if (const QString stored = conf.value(Key(kPassword)).trimmed(); IsScrambledForm(stored)) {
        s.password = UnscramblePassword(stored);
    } else if (problems) {
        // The caller may pass no list; the password then stays at its default without a report.
        problems->append(QString::fromLatin1(kPasswordNotScrambled));
    }
    s.caFile = conf.value(Key(kCaFile)).trimmed();
    if (conf.contains(Key(kPinSha256))) {
        const QString v = conf.value(Key(kPinSha256));
        const QString pin = NormalisedPin(v);
        // An empty pin is valid and clears the field. A refused one leaves the default, so it is
        // never stored in part.
        if (pin.isEmpty() || IsHexDigest(pin))
            s.pinSha256 = pin;
        else
            ConfFile::complain(problems, kPinSha256, v, kPinForm);
    }
    s.timeoutSeconds =
        conf.intValue(Key(kTimeout), s.timeoutSeconds, kMinTimeout, kMaxTimeout, problems);
    s.onRecovery = conf.boolValue(Key(kOnRecovery), s.onRecovery, problems);
    s.repeatMinutes =
        conf.intValue(Key(kRepeatMinutes), s.repeatMinutes, 0, kMaxRepeatMinutes, problems);
    // The lower bound is 1, the same floor that AlertPolicy::setHoldMaxMinutes applies, whereas
    // the repeat interval above may be 0.
    s.holdMaxMinutes =
        conf.intValue(Key(kHoldMaxMinutes), s.holdMaxMinutes, 1, kMaxHoldMinutes, problems);
    s.notifyDesktop = conf.boolValue(Key(kNotifyDesktop), s.notifyDesktop, problems);
    s.mailFrom = Checked(conf, kMailFrom, IsAddress, kAddressForm, {}, problems);
    s.subject = Checked(conf, kSubject, IsOneLine, kSubjectForm, {}, problems);
    s.heloName = Checked(conf, kHeloName, IsHeloName, kHostNameForm, {}, problems);
    s.sms.prefix = Checked(conf, kNumberPrefix, IsDigits, kPrefixForm, s.sms.prefix, problems);
    // Checked takes a plain function pointer on a QString, while IsDomain takes a QStringView; a
    // lambda without captures converts to the pointer.
    s.sms.gatewayDomain = Checked(
        conf, kGatewayDomain, [](const QString& v) { return IsDomain(v); }, kDomainForm, {},
        problems);
    s.sms.countryCode = Checked(conf, kCountryCode, IsCountryCode, kCountryCodeForm, {}, problems);
    s.sms.internationalPrefix =
        Checked(conf, kInternationalPrefix, IsInternationalPrefix, kInternationalPrefixForm,
                s.sms.internationalPrefix, problems);
    // Unlike the other texts, this prefix may not be empty: a key left blank passes Checked as
    // empty and gets the default of SmsNumberRule back here.
    if (s.sms.internationalPrefix.isEmpty())
        s.sms.internationalPrefix = SmsNumberRule().internationalPrefix;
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
    // A fresh value supplies the defaults to compare with, so a default changed in the class is
    // followed here without an edit.
    const AlertSettings defaults;
    if (holdMaxMinutes != defaults.holdMaxMinutes || conf.contains(Key(kHoldMaxMinutes)))
        conf.setValue(Key(kHoldMaxMinutes), QString::number(holdMaxMinutes));
    WriteIfSet(conf, kMailFrom, mailFrom, defaults.mailFrom);
    WriteIfSet(conf, kSubject, subject, defaults.subject);
    WriteIfSet(conf, kHeloName, heloName, defaults.heloName);
    WriteIfSet(conf, kNumberPrefix, sms.prefix, defaults.sms.prefix);
    WriteIfSet(conf, kGatewayDomain, sms.gatewayDomain, defaults.sms.gatewayDomain);
    WriteIfSet(conf, kCountryCode, sms.countryCode, defaults.sms.countryCode);
    WriteIfSet(conf, kInternationalPrefix, sms.internationalPrefix,
               defaults.sms.internationalPrefix);
}
