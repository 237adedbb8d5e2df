#pragma once

// Texts and fixed values of the SMS alert and its recipient list.
namespace SmsTexts {

// Body of every alert: prefix + sender tag + separator + text.
inline constexpr char kBodyPrefix[] = "OT: ";
inline constexpr char kBodySeparator[] = "  ";

// Result lines (each gets its own timestamp where it is written).
inline constexpr char kSentPrefix[] = "SMS send to ";
inline constexpr char kSentSuffix[] = " !";
inline constexpr char kFailedPrefix[] = "Error! SMS to ";
inline constexpr char kFailedSuffix[] = " not send !";

// Recipient list editing.
inline constexpr char kNumberCaption[] = "Add GSM number";
inline constexpr char kNumberPrompt[] = "Enter GSM number in Format: 35988xxxxxxx ";
inline constexpr char kInvalidNumber[] = "Invalid GSM Number!";
inline constexpr char kNumberPrefix[] = "35988";
inline constexpr int kNumberLength = 12; // only this much of an item is used when sending

// More failures than this in one number's exchange end the alert.
inline constexpr int kMaxSmtpErrors = 6;

} // namespace SmsTexts
