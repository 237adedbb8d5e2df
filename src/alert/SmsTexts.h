#pragma once

#include <QtGlobal>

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

// Beside the designed lines: the reason a number failed, in the result line of an alert sent
// with the settings of Netvigil.conf, and an alert that the link's return made pointless.
inline constexpr char kReasonOpen[] = " (";
inline constexpr char kReasonClose[] = ")";
// Between another host's name and the reason in its result line: " (10.0.0.7: <reason>)".
inline constexpr char kHostSeparator[] = ": ";
inline constexpr char kDropped[] = "SMS alert dropped: the link came back before it was sent";
// With a witness: the uplink is down, so the mail to the gateway waits for it.
inline constexpr char kHeld[] = "SMS alert waits for the uplink";
// Another watched host's alert text: its host (and why it is down, when known), then the
// "SMS Alert" group's text.
inline constexpr char kHostDown[] = "Link DOWN to %1: %2";
inline constexpr char kHostDownBare[] = "Link DOWN to %1";
// Where the path to the host stops follows the text, within one SMS's characters.
inline constexpr char kPathSeparator[] = ". ";
inline constexpr qsizetype kSmsChars = 160;
inline constexpr char kDownBecause[] = " (%1)";
// Recovery message text: "Link UP to <host> after HH:MM:SS".
inline constexpr char kRecoveryText[] = "Link UP to %1 after %2:%3:%4";

// Notifications and the tray tooltip when alerting fails.
inline constexpr char kNoticeFailed[] = "Netvigil: SMS alert failed";
inline constexpr char kNoticeFailedFor[] = "Netvigil: SMS alert for %1 failed";
inline constexpr char kNoticeFailedBody[] = "SMS to %1 not sent: %2";
inline constexpr char kTrayAlertFailed[] = "\nLast SMS alert failed";
inline constexpr char kNoticeLinkDown[] = "Netvigil: Link DOWN to %1";
inline constexpr char kNoticeLinkDownBody[] = "No reply from %1";
inline constexpr char kNoticeLinkUp[] = "Netvigil: Link UP to %1";
inline constexpr char kNoticeLinkUpBody[] = "%1 replies again";

// Recipient list editing.
inline constexpr char kNumberCaption[] = "Add GSM number";
inline constexpr char kNumberPrompt[] = "Enter GSM number in Format: 35988xxxxxxx ";
inline constexpr char kInvalidNumber[] = "Invalid GSM Number!";
inline constexpr char kNumberPrefix[] = "35988";
// The prompt when [sms] number_prefix= names another prefix, or none (any country).
inline constexpr char kNumberPromptPrefix[] = "Enter GSM number in Format: %1xxxxxxx ";
inline constexpr char kNumberPromptInternational[] =
    "Enter GSM number in international Format: +xxxxxxxxxxx ";
inline constexpr int kNumberLength = 12; // only this much of an item is used when sending
// Why a listed number cannot be dialled in international form.
inline constexpr char kNotE164[] =
    "%1 is not a phone number in international form (+ and 7 to 15 digits)";
inline constexpr char kNationalNoCountry[] =
    "%1 is a national number: set [sms] country_code= (e.g. 359) or write it with +";
inline constexpr char kNoCountry[] =
    "%1 names no country: write it with + or 00, or set [sms] country_code=";
// The line when a listed number is read that the modem cannot dial.
inline constexpr char kListedNotDialable[] =
    "Netvigil.conf: the modem cannot dial a listed number: %1";

// More failures than this in one number's exchange end the alert.
inline constexpr int kMaxSmtpErrors = 6;

} // namespace SmsTexts
