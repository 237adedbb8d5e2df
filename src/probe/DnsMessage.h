#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// The little of DNS (RFC 1035) a probe needs: one question over UDP and what its answer says.
namespace DnsMessage {

inline constexpr std::uint16_t kClassIn = 1;
inline constexpr int kRcodeNoError = 0;
inline constexpr int kRcodeServFail = 2;
inline constexpr int kRcodeNxDomain = 3;
// A datagram longer than this is no answer to our question (no EDNS is offered).
inline constexpr int kMaxAnswerBytes = 4096;

// A recursive query for name (a host name; a trailing dot is dropped) and type.
QByteArray query(std::uint16_t id, const QString& name, std::uint16_t type);

struct Answer {
    int rcode = 0;
    bool truncated = false;
    int records = 0; // answer records of the asked type and class IN
};
// The answer to our query, or nullopt when the datagram is none: another id, no response bit,
// another question, or bytes that do not parse.
std::optional<Answer> read(const QByteArray& datagram, std::uint16_t id, const QString& name,
                           std::uint16_t type);

// "NOERROR", "SERVFAIL", "NXDOMAIN", ... or "RCODE 9".
QString rcodeName(int rcode);

} // namespace DnsMessage
