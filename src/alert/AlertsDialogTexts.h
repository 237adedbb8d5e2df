/*
 * Wording the Alerts dialog shows, apart from the test text, which is sent as the message itself.
 * The dialog converts these strings from Latin-1, so characters outside that set would come out
 * wrong.
 */
#pragma once

// Captions and texts of the "Alerts" dialog.
namespace AlertsDialogTexts {

inline constexpr char kCaption[] = "Alerts";
inline constexpr char kServerLabel[] = "SMS server:";
// Host, port and sender in that order; an empty one is replaced by kNotSet, as in "(not set), port
// 25, From Netvigil".
inline constexpr char kServerText[] = "%1, port %2, From %3";
// Shown for a field of the settings panel that is still empty.
inline constexpr char kNotSet[] = "(not set)";
inline constexpr char kSecurityLabel[] = "Security:";
// Captions only. The constants of the same names in AlertSettingsTexts are the stored words, so
// code using both must qualify those.
inline constexpr char kSecurityNone[] = "None (plain SMTP)";
inline constexpr char kSecurityStartTls[] = "STARTTLS";
inline constexpr char kSecurityTls[] = "TLS on connect (port 465)";
inline constexpr char kUserLabel[] = "User:";
inline constexpr char kPasswordLabel[] = "Password:";
inline constexpr char kCaFileLabel[] = "Extra authorities (PEM file):";
inline constexpr char kCaFileHint[] = "none";
inline constexpr char kCaFileBrowse[] = "Browse...";
inline constexpr char kCaFileChooserCaption[] = "Extra authorities";
// Qt separates filters with two semicolons and takes the patterns from the brackets.
inline constexpr char kCaFileChooserFilter[] = "PEM certificates (*.pem *.crt);;All files (*)";
inline constexpr char kPinLabel[] = "Accepted certificate (SHA-256):";
inline constexpr char kPinHint[] = "none";
inline constexpr char kTimeoutLabel[] = "Timeout (sec):";
inline constexpr char kRecoveryLabel[] = "Send a message when the link is back";
inline constexpr char kRepeatLabel[] = "Repeat while down (min):";
// Stands in for 0 in the repeat box.
inline constexpr char kRepeatNever[] = "never";
inline constexpr char kNotifyLabel[] = "Desktop notifications";
inline constexpr char kTestButton[] = "Send test message";
inline constexpr char kCancelTestButton[] = "Stop test";
inline constexpr char kOkButton[] = "Ok";
inline constexpr char kCancelButton[] = "Cancel";
inline constexpr char kTestText[] = "Test message";
inline constexpr char kNoNumbers[] = "No checked number to send to.";
inline constexpr char kTestDone[] = "Test finished.";
// The test's bar: the messages the server accepted, of those tried.
inline constexpr char kTestProgress[] = "%v of %m sent";
// Takes the place of kTestDone as the last result line when the test is stopped.
inline constexpr char kTestCancelled[] = "Test cancelled.";

} // namespace AlertsDialogTexts
