#include "alert/SmsNumberRule.h"

#include "BuildConfig.h"
#include "alert/PhoneNumber.h"
#include "alert/SmsTexts.h"

bool SmsNumberRule::Designed() const {
    return prefix == QLatin1String(SmsTexts::kNumberPrefix);
}

bool SmsNumberRule::Accepts(const QString& text) const {
    if (prefix.isEmpty())
        return PhoneNumber::isInternational(text);
    return text.startsWith(prefix) && Refusal(text).isEmpty();
}

QString SmsNumberRule::Refusal(const QString& text) const {
    if (Designed() || countryCode.isEmpty())
        return {};
    return Dialled(text).refusal;
}

PhoneNumber::E164 SmsNumberRule::Dialled(const QString& item) const {
    return PhoneNumber::toE164(Number(item), Plan());
}

// With the designed prefix "359881234567 office" gives "359881234567"; with another prefix the
// inner text stays and just the outer blanks go.
QString SmsNumberRule::Number(const QString& item) const {
    // Other prefixes and countries have longer numbers than the operator's 12 digits.
    return Designed() ? item.left(SmsTexts::kNumberLength) : item.trimmed();
}

QString SmsNumberRule::Prompt() const {
    if (Designed())
        return QString::fromLatin1(SmsTexts::kNumberPrompt);
    if (prefix.isEmpty())
        return QString::fromLatin1(SmsTexts::kNumberPromptInternational);
    return QString::fromLatin1(SmsTexts::kNumberPromptPrefix).arg(prefix);
}

QString SmsNumberRule::GatewayAddress(const QString& number) const {
    const QString domain =
        gatewayDomain.isEmpty() ? QString::fromUtf8(BuildConfig::kSmsGatewayDomain) : gatewayDomain;
    return number + QLatin1Char('@') + domain;
}
