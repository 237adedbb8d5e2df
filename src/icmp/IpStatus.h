#pragma once

#include <QString>
#include <cstdint>

// IP status codes reported by the echo service (the platform's IP_STATUS values), and the
// English text shown for each.
namespace IpStatus {
constexpr std::uint32_t Success = 0;
constexpr std::uint32_t BufTooSmall = 11001;
constexpr std::uint32_t DestNetUnreachable = 11002;
constexpr std::uint32_t DestHostUnreachable = 11003;
constexpr std::uint32_t DestProtUnreachable = 11004;
constexpr std::uint32_t DestPortUnreachable = 11005;
constexpr std::uint32_t NoResources = 11006;
constexpr std::uint32_t BadOption = 11007;
constexpr std::uint32_t HwError = 11008;
constexpr std::uint32_t PacketTooBig = 11009;
constexpr std::uint32_t ReqTimedOut = 11010;
constexpr std::uint32_t BadReq = 11011;
constexpr std::uint32_t BadRoute = 11012;
constexpr std::uint32_t TtlExpiredTransit = 11013;
constexpr std::uint32_t TtlExpiredReassem = 11014;
constexpr std::uint32_t ParamProblem = 11015;
constexpr std::uint32_t SourceQuench = 11016;
constexpr std::uint32_t OptionTooBig = 11017;
constexpr std::uint32_t BadDestination = 11018;
constexpr std::uint32_t AddrDeleted = 11019;
constexpr std::uint32_t SpecMtuChange = 11020;
constexpr std::uint32_t MtuChange = 11021;
constexpr std::uint32_t GeneralFailure = 11050;
constexpr std::uint32_t Pending = 11255;

// The text for a code; codes outside the table read "ICMP error #<code>".
QString text(std::uint32_t code);
} // namespace IpStatus
