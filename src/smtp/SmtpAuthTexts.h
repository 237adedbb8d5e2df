#pragma once

// Texts of EHLO, AUTH and the chained requests.
namespace SmtpAuthTexts {

inline constexpr char kAuthPlain[] = "AUTH PLAIN ";
inline constexpr char kAuthLogin[] = "AUTH LOGIN";
inline constexpr char kAuthCramMd5[] = "AUTH CRAM-MD5";
inline constexpr char kAuthPrefix[] = "AUTH ";

inline constexpr char kNotExtended[] = "500 ESMTP not supported.";
inline constexpr char kNoAuthType[] = "500 No Authorization Type Selected.";
inline constexpr char kMalformedChallenge[] = "500 Malformed MD5 Challege: "; // + the line
inline constexpr int kMinChallengeLine = 5; // reply code, blank and at least one character
inline constexpr int kChallengeStart = 4;   // after "334 "
inline constexpr char kChainAborted[] = "426 Operation aborted.";

// What the trace shows in place of a credential.
inline constexpr char kMasked[] = "****";

} // namespace SmtpAuthTexts
