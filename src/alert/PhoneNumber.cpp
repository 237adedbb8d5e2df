/*
 * Turns a number as written into "+" and digits by trying the forms in a fixed order: "+", the
 * international prefix, the list's prefix, then a national number. The first that matches decides,
 * and Checked() tests its result for length and digits.
 */
#include "alert/PhoneNumber.h"

#include "alert/SmsTexts.h"
#include "platform/PeerText.h"

#include <algorithm>

namespace PhoneNumber {

namespace {

// ASCII digits only; QChar::isDigit() would also take those of other scripts.
bool AllDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

constexpr QChar kPlus = QLatin1Char('+');
constexpr QChar kTrunk = QLatin1Char('0'); // leads a national number

E164 Refused(const char* text, const QString& number) {
    return {{}, QString::fromLatin1(text).arg(PeerText::oneLine(number, 32))};
}

// The refusal quotes the number as it was written, not the candidate built from it.
E164 Checked(const QString& candidate, const QString& number) {
    if (isInternational(candidate))
        return {candidate, {}};
    return Refused(SmsTexts::kNotE164, number);
}

} // namespace

bool isInternational(const QString& number) {
    if (!number.startsWith(kPlus))
        return false;
    const QStringView digits = QStringView(number).mid(1);
    return digits.size() >= kMinDigits && digits.size() <= kMaxDigits && AllDigits(digits);
}

E164 toE164(const QString& number, const Plan& plan) {
    if (number.startsWith(kPlus))
        return Checked(number, number);
    if (number.isEmpty() || !AllDigits(number))
        return Refused(SmsTexts::kNotE164, number);
    // An empty prefix would match every number in startsWith(), hence the default.
    const QString international = plan.internationalPrefix.isEmpty()
                                      ? QLatin1String(kDefaultInternationalPrefix)
                                      : plan.internationalPrefix;
    // Comes before the national case, since "00" also begins with the trunk 0: "0043123456" gives
    // "+43123456".
    if (number.startsWith(international))
        return Checked(kPlus + number.mid(international.size()), number);
    const bool listIsInternational =
        !plan.listPrefix.isEmpty() && !plan.listPrefix.startsWith(kTrunk);
    if (listIsInternational && number.startsWith(plan.listPrefix))
        return Checked(kPlus + number, number);
    if (plan.countryCode.isEmpty())
        return Refused(number.startsWith(kTrunk) ? SmsTexts::kNationalNoCountry
                                                 : SmsTexts::kNoCountry,
                       number);
    // With country code 43, "0123456" and "123456" both become "+43123456".
    const QString subscriber = number.startsWith(kTrunk) ? number.mid(1) : number;
    return Checked(kPlus + plan.countryCode + subscriber, number);
}

} // namespace PhoneNumber
