/*
 * Checks and completes international phone numbers; both functions share one test, so whatever
 * dialable returns also passes isInternational.
 */
#include "alert/PhoneNumber.h"

#include <algorithm>

namespace PhoneNumber {

namespace {

bool AllDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

bool isInternational(const QString& number) {
    if (!number.startsWith(QLatin1Char('+')))
        return false;
    const QStringView digits = QStringView(number).mid(1);
    return digits.size() >= kMinDigits && digits.size() <= kMaxDigits && AllDigits(digits);
}

QString dialable(const QString& number) {
    // "359881234567" becomes "+359881234567" and passes with 12 digits; "12345" has too few and
    // gives an empty string.
    const QString plus = number.startsWith(QLatin1Char('+')) ? number : QLatin1Char('+') + number;
    return isInternational(plus) ? plus : QString();
}

} // namespace PhoneNumber
