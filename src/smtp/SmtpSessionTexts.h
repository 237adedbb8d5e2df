#pragma once

// Texts of the protected and authenticated session (STARTTLS, TLS, the AUTH choice).
namespace SmtpSessionTexts {

inline constexpr char kStartTls[] = "STARTTLS";
// The only reply to STARTTLS that lets the handshake begin; the greeting uses the same number.
inline constexpr int kCodeReady = 220;

// CRAM-MD5 answers with a keyed digest, while PLAIN and LOGIN send the password merely
// base64-encoded and so need an encrypted line.
inline constexpr char kMechCramMd5[] = "CRAM-MD5";
inline constexpr char kMechPlain[] = "PLAIN";
inline constexpr char kMechLogin[] = "LOGIN";

// Reasons, shown after the designed error line and in the notification.
inline constexpr char kNoStartTls[] =
    "500 the server does not offer STARTTLS; nothing was sent that needs protection";
inline constexpr char kNoAuthOffered[] = "500 the server offers no login (AUTH)";
inline constexpr char kNoSafeAuth[] =
    "500 the server offers no login that keeps the password secret on an unencrypted line "
    "(CRAM-MD5); set security to starttls or tls";
inline constexpr char kNoCommonAuth[] = "500 no login mechanism in common with the server: ";
// A text ending in a colon and a blank is a prefix: SmtpTlsSession appends the socket's TLS error
// to this one.
inline constexpr char kTlsFailed[] = "500 TLS failed: ";

inline constexpr char kCaFileUnreadable[] = "the ca_file holds no readable certificate: ";
inline constexpr char kHandshakeFailed[] = "handshake failed: ";
inline constexpr char kNoTlsSupport[] = "no TLS support in this Qt installation";

} // namespace SmtpSessionTexts
