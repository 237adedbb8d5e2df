#pragma once

#include <QString>

// Phone numbers in international form: "+" and 7 to 15 digits (ITU-T E.164).
namespace PhoneNumber {

inline constexpr int kMinDigits = 7;
inline constexpr int kMaxDigits = 15;

// True for "+" followed by 7 to 15 digits, nothing else.
bool isInternational(const QString& number);

// A recipient list's number as a modem dials it: "+" and its digits. The list holds numbers
// either with "+" or, as the designed list does, in international form without it
// ("359881234567"). Empty when the text is not such a number.
QString dialable(const QString& number);

} // namespace PhoneNumber
