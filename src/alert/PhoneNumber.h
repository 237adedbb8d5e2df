#pragma once

#include <QString>

// Phone numbers in international form: "+" and 7 to 15 digits (ITU-T E.164).
namespace PhoneNumber {

inline constexpr int kMinDigits = 7;
inline constexpr int kMaxDigits = 15;
inline constexpr char kDefaultInternationalPrefix[] = "00";

// True for "+" followed by 7 to 15 digits, nothing else.
bool isInternational(const QString& number);

// How a number written without "+" becomes international: the dialling prefix that leads an
// international number ("00" in most countries), the country a national number belongs to
// (empty: unknown), and the list's own prefix: when it does not begin with 0 (the designed
// 35988), the numbers it takes are already international, written without "+".
struct Plan {
    QString internationalPrefix = QLatin1String(kDefaultInternationalPrefix);
    QString countryCode;
    QString listPrefix;

    bool operator==(const Plan&) const = default;
};

// The number in E.164 form, or why it cannot be made international with the plan.
struct E164 {
    QString number;  // empty when refused
    QString refusal; // one line naming the number and what to do
};

E164 toE164(const QString& number, const Plan& plan);

} // namespace PhoneNumber
