#pragma once

// Keys and values of the alert sections of Netvigil.conf.
namespace AlertSettingsTexts {

inline constexpr char kSecurity[] = "smtp/security";
inline constexpr char kUser[] = "smtp/user";
inline constexpr char kPassword[] = "smtp/password";
inline constexpr char kCaFile[] = "smtp/ca_file";
inline constexpr char kPinSha256[] = "smtp/pin_sha256";
inline constexpr char kTimeout[] = "smtp/timeout";
inline constexpr char kOnRecovery[] = "alerts/on_recovery";
inline constexpr char kRepeatMinutes[] = "alerts/repeat_minutes";
inline constexpr char kNotifyDesktop[] = "alerts/notify_desktop";

inline constexpr char kSecurityNone[] = "none";
inline constexpr char kSecurityStartTls[] = "starttls";
inline constexpr char kSecurityTls[] = "tls";

inline constexpr int kMinTimeout = 1;
inline constexpr int kMaxTimeout = 3600;
inline constexpr int kMaxRepeatMinutes = 7 * 24 * 60;
inline constexpr int kSha256HexDigits = 64;

inline constexpr char kPasswordNotScrambled[] =
    "Netvigil.conf: smtp/password is not in scrambled form and is not used; store it with "
    "'netvigild --set-password' or the window's Alerts dialog";

inline constexpr char kSecurityChoices[] = "none, starttls or tls";
inline constexpr char kPinForm[] = "64 hexadecimal digits";

} // namespace AlertSettingsTexts
