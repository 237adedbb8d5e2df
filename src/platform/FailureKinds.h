#pragma once

#include <QLatin1String>
#include <QString>

#include <array>
#include <string_view>

// Why an alert message failed, as one short fixed word: the label of the failure metric and
// what the mail client and every alert channel name their failures with. The list is closed:
// a word not on it counts as kUnknown.
namespace FailureKinds {

inline constexpr char kLookup[] = "lookup";   // the server's name was not found
inline constexpr char kConnect[] = "connect"; // no connection (refused, no route, no modem port)
inline constexpr char kTimeout[] = "timeout"; // no answer within the bound
inline constexpr char kClosed[] = "closed";   // the peer closed the connection mid-exchange
inline constexpr char kRefused[] = "refused"; // the mail server refused a command
inline constexpr char kTls[] = "tls";         // no TLS, or its certificate was refused
inline constexpr char kLogin[] = "login";     // the login was refused or could not be safe
inline constexpr char kReplyTooLong[] = "reply_too_long"; // a mail reply beyond its bound
inline constexpr char kClient[] = "client";   // the mail client refused the request itself
inline constexpr char kHttp[] = "http";       // a push service answered with an error status
inline constexpr char kReply[] = "reply";     // an answer that could not be used
inline constexpr char kDropped[] = "dropped"; // too many messages waited; the oldest went
inline constexpr char kUnknown[] = "unknown"; // anything else

inline constexpr std::array<std::string_view, 13> kAll{
    kLookup,       kConnect, kTimeout, kClosed, kRefused, kTls,    kLogin,
    kReplyTooLong, kClient,  kHttp,    kReply,  kDropped, kUnknown};

constexpr bool isKnown(std::string_view kind) {
    for (const std::string_view k : kAll)
        if (k == kind)
            return true;
    return false;
}

// The kind as counted: itself when on the list, kUnknown otherwise (an empty one too).
inline QString counted(const QString& kind) {
    for (const std::string_view k : kAll)
        if (kind == QLatin1String(k.data(), qsizetype(k.size())))
            return kind;
    return QLatin1String(kUnknown);
}

} // namespace FailureKinds
