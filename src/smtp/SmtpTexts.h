#pragma once

#include "platform/FailureKinds.h"

#include <array>
#include <string_view>

// Protocol texts, codes and messages of the SMTP client, in one place.
namespace SmtpTexts {

// Exceptions raised by the requests.
inline constexpr char kNotReady[] = "SMTP component not ready";
inline constexpr char kNotConnected[] = "SMTP component not connected";
inline constexpr char kAlreadyConnected[] = "SMTP component already connected";
inline constexpr char kRcptListEmpty[] = "RcptName list is empty";
inline constexpr char kNoReplyHandler[] = "Program error: FNext is nil";
inline constexpr char kFileNotFound[] = "File not found '"; // + name + "'"
// A CR or LF in a value would end the command or the header line early.
inline constexpr char kLineBreakInCommand[] = "Line break in SMTP command: "; // + the command
inline constexpr char kLineBreakInHeader[] = "Line break in header value: ";  // + the header

// Commands.
inline constexpr char kHelo[] = "HELO ";
inline constexpr char kEhlo[] = "EHLO ";
inline constexpr char kVrfy[] = "VRFY ";
inline constexpr char kMailFrom[] = "MAIL FROM:";
inline constexpr char kRcptTo[] = "RCPT TO:";
inline constexpr char kData[] = "DATA";
inline constexpr char kQuit[] = "QUIT";
inline constexpr char kRset[] = "RSET";
inline constexpr char kEndOfData[] = ".";
inline constexpr char kCrLf[] = "\r\n";

// Reply codes.
inline constexpr int kCodeBanner = 220;
inline constexpr int kCodeOk = 250;
inline constexpr int kCodeForwarded = 251;
inline constexpr int kCodeStartInput = 354;
inline constexpr int kCodeClosing = 221;
inline constexpr int kCodeAuthOk = 235;
inline constexpr int kCodeAuthChallenge = 334;
// Reported for a refusal made by the client itself.
inline constexpr int kCodeClientRefusal = 500;
inline constexpr int kCodeChainAborted = 426;

// Prefixes of the texts put into LastResponse on local failures.
inline constexpr char kLocalFailurePrefix[] = "500 ";
inline constexpr char kWinsockErrorOpen[] = " (Winsock error #"; // + number + ")"
inline constexpr char kWinsockErrorClose[] = ")";

// Header lines built for DATA.
inline constexpr char kHdrReplyTo[] = "Reply-To: ";
inline constexpr char kHdrReturnPath[] = "Return-Path: ";
inline constexpr char kHdrFrom[] = "From: ";
inline constexpr char kHdrTo[] = "To: ";
inline constexpr char kHdrCc[] = "Cc: ";
inline constexpr char kHdrSubject[] = "Subject: ";
inline constexpr char kHdrSender[] = "Sender: ";
inline constexpr char kHdrMimeVersion[] = "Mime-Version: 1.0";
inline constexpr char kHdrContentType[] = "Content-Type: ";
inline constexpr char kHdrCharset[] = "; charset=\"";
inline constexpr char kHdrDate[] = "Date: ";
inline constexpr char kHdrXMailer[] = "X-Mailer: Netvigil SMTP Component V";
inline constexpr char kVersion[] = "1.0";
inline constexpr char kTextPlain[] = "text/plain";
inline constexpr char kTextHtml[] = "text/html";
inline constexpr char kDefaultCharSet[] = "iso-8859-1";
inline constexpr char kUtf8CharSet[] = "utf-8";
inline constexpr char kDefaultPort[] = "smtp";
inline constexpr char kAnyAddress[] = "0.0.0.0";

// Size of the line buffer for header and body lines.
inline constexpr int kLineBufferSize = 1024;
inline constexpr int kMaxLineLength = kLineBufferSize - 1;

// Bounded waits (RFC 5321 4.5.3.2, shortened so one silent server cannot hold up alerts).
inline constexpr int kDefaultTimeoutSeconds = 60;
// What the client was doing when a wait ran out: "... timed out while " + one of these.
inline constexpr char kWaitLookup[] = "looking up the server";
inline constexpr char kWaitConnect[] = "connecting to the server";
inline constexpr char kWaitStartTls[] = "sending STARTTLS";
inline constexpr char kWaitTls[] = "negotiating TLS";
inline constexpr char kWaitBanner[] = "waiting for the greeting";
inline constexpr char kWaitHelo[] = "sending HELO";
inline constexpr char kWaitEhlo[] = "sending EHLO";
inline constexpr char kWaitAuth[] = "sending AUTH";
inline constexpr char kWaitVrfy[] = "sending VRFY";
inline constexpr char kWaitMailFrom[] = "sending MAIL FROM";
inline constexpr char kWaitRcptTo[] = "sending RCPT TO";
inline constexpr char kWaitData[] = "sending DATA";
inline constexpr char kWaitMessage[] = "sending the message";
inline constexpr char kWaitEndOfData[] = "sending the end of the message";
inline constexpr char kWaitQuit[] = "sending QUIT";
inline constexpr char kWaitRset[] = "sending RSET";
inline constexpr char kWaitClose[] = "waiting for the server to close the connection";
inline constexpr char kTimedOutWhile[] = " while ";

// A reply is bounded: a server whose reply goes on past this many lines or bytes (an EHLO
// that never ends) fails the request instead of filling memory.
inline constexpr int kMaxReplyLines = 100;
inline constexpr int kMaxReplyBytes = 64 * 1024;
inline constexpr char kReplyTooLong[] = "500 Reply too long"; // LastResponse

// Why a request failed, as a person would put it (FailureReason), and its kind (FailureKind,
// one of FailureKinds): the kinds this client gives its failures.
inline constexpr std::array<std::string_view, 9> kFailureKinds{
    FailureKinds::kLookup, FailureKinds::kConnect,      FailureKinds::kTimeout,
    FailureKinds::kClosed, FailureKinds::kRefused,      FailureKinds::kTls,
    FailureKinds::kLogin,  FailureKinds::kReplyTooLong, FailureKinds::kClient};

inline constexpr char kWhyNotFound[] = "server name %1 not found";
inline constexpr char kWhyLookup[] = "cannot look up %1: %2";
inline constexpr char kWhyRefused[] = "connection refused by %1";
inline constexpr char kWhyNoRoute[] = "no route to %1";
inline constexpr char kWhyNetUnreachable[] = "network unreachable for %1";
inline constexpr char kWhyReset[] = "connection reset by %1";
inline constexpr char kWhyClosed[] = "%1 closed the connection";
inline constexpr char kWhyTimedOut[] = "no answer from %1";
inline constexpr char kWhyOther[] = "%2 (%1)";
inline constexpr char kWhyCannotConnect[] = "cannot connect to %1: %2";
inline constexpr char kWhyWhile[] = " while "; // + what the client was doing
inline constexpr char kWhyNoAnswer[] = "no answer within %1 s while %2";
inline constexpr char kWhyServerRefused[] = "the server refused %1: %2";
inline constexpr char kWhyTooManyLines[] = "%1 went on past %2 lines";
inline constexpr char kWhyTooManyBytes[] = "%1 went on past %2 bytes";
inline constexpr char kWhyGreeting[] = "the server's greeting";
inline constexpr char kWhyReplyTo[] = "the server's reply to "; // + the command
// What a refusal or an overlong reply answered, by request.
inline constexpr char kWhatGreeting[] = "the connection";
inline constexpr char kWhatTls[] = "TLS failed: "; // + the reason
inline constexpr char kWhatLogin[] = "the login";
inline constexpr char kWhatMessage[] = "the message";

} // namespace SmtpTexts
