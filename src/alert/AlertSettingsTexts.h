/*
 * Constants shared by the code that handles the smtp, alerts and sms settings: the keys, the words
 * a setting may hold, numeric limits and the wording used for refused values. The Alerts dialog
 * takes its spin box ranges and the data of its security choices from here, so both sides agree on
 * them.
 */
#pragma once

// Keys and values of the alert sections of Netvigil.conf.
namespace AlertSettingsTexts {

// Each key is section/name. A changed string no longer matches configuration files already written
// with the old one.
inline constexpr char kSecurity[] = "smtp/security";
inline constexpr char kUser[] = "smtp/user";
inline constexpr char kPassword[] = "smtp/password";
inline constexpr char kCaFile[] = "smtp/ca_file";
inline constexpr char kPinSha256[] = "smtp/pin_sha256";
inline constexpr char kTimeout[] = "smtp/timeout";
inline constexpr char kOnRecovery[] = "alerts/on_recovery";
inline constexpr char kRepeatMinutes[] = "alerts/repeat_minutes";
inline constexpr char kHoldMaxMinutes[] = "alerts/hold_max_minutes";
inline constexpr char kNotifyDesktop[] = "alerts/notify_desktop";
inline constexpr char kMailFrom[] = "smtp/mail_from";
inline constexpr char kSubject[] = "smtp/subject";
inline constexpr char kHeloName[] = "smtp/helo_name";
inline constexpr char kNumberPrefix[] = "sms/number_prefix";
inline constexpr char kGatewayDomain[] = "sms/gateway_domain";
inline constexpr char kCountryCode[] = "sms/country_code";
inline constexpr char kInternationalPrefix[] = "sms/international_prefix";

// The stored words, not the captions: the dialog attaches them to its combo items and compares
// against them when reading the choice back.
inline constexpr char kSecurityNone[] = "none";
inline constexpr char kSecurityStartTls[] = "starttls";
inline constexpr char kSecurityTls[] = "tls";

// Timeouts are in seconds, the repeat and hold limits in minutes: 7 * 24 * 60 is 10080, one week,
// and 24 * 60 is 1440, one day.
inline constexpr int kMinTimeout = 1;
inline constexpr int kMaxTimeout = 3600;
inline constexpr int kMaxRepeatMinutes = 7 * 24 * 60;
inline constexpr int kMaxHoldMinutes = 24 * 60;
inline constexpr int kSha256HexDigits = 64;

inline constexpr char kPasswordNotScrambled[] =
    "Netvigil.conf: smtp/password is not in scrambled form and is not used; store it with "
    "'netvigild --set-password' or the window's Alerts dialog";

inline constexpr char kSecurityChoices[] = "none, starttls or tls";
inline constexpr char kPinForm[] = "64 hexadecimal digits";
inline constexpr char kAddressForm[] = "a mail address (local@domain, no blanks or <>)";
inline constexpr char kSubjectForm[] = "one line of text";
inline constexpr char kHostNameForm[] = "a host name or an address literal";
inline constexpr char kPrefixForm[] = "digits (or empty: any number in international form)";
inline constexpr char kDomainForm[] = "a domain name";
inline constexpr char kCountryCodeForm[] = "1 to 3 digits, not beginning with 0 (e.g. 359)";
inline constexpr char kInternationalPrefixForm[] = "2 to 4 digits (e.g. 00 or 011)";
inline constexpr int kMaxHeaderValue = 200;

} // namespace AlertSettingsTexts
