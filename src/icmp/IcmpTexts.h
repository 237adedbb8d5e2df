#pragma once

#include <string_view>

// Texts and codes of the echo engine and the ping component, in one place.
namespace IcmpTexts {

// The fixed 45 characters at the start of every request's data.
constexpr std::string_view Identification = "Netvigil network link monitor - echo request.";
static_assert(Identification.size() == 45);

constexpr const char* NoPingHandle = "Unable to get ping handle";
// What to do when no ICMP socket opens, by the reason.
constexpr const char* PingGroupRemedy =
    "allow unprivileged ping sockets with: sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"";
constexpr const char* NetRawRemedy =
    "give the program CAP_NET_RAW (setcap cap_net_raw+ep <program>), or run it as root";
constexpr const char* FileLimitRemedy =
    "close other programs' files or raise the open-file limit (ulimit -n)";
constexpr const char* MemoryRemedy = "free some memory and try again";
constexpr const char* Ipv6Remedy =
    "use a kernel with IPv6 (not booted with ipv6.disable=1), or watch IPv4 addresses only";
constexpr const char* UnableToResolve = "Unable to resolve ";
constexpr const char* InvalidHostAddress = "Invalid host address";
constexpr const char* UnknownIcmpError = "ICMP error #";
// Why an echo to one of the extra targets ended without a reply of its own.
constexpr const char* InvalidHostName = "Invalid host name: ";
// A name that did not resolve: the name, then the reason.
constexpr const char* CannotResolve = "cannot resolve %1: %2";
constexpr const char* NoAnswerInTime = "no answer in time";
// A probe through the ping component that failed to go out without saying why.
constexpr const char* EchoNotSent = "Echo not sent: unknown error";
constexpr const char* NoIpv6Handle = "Unable to get an IPv6 ping handle";

// The receive queue the kernel granted is smaller than asked: %1 KiB granted, %2 KiB asked.
constexpr const char* SmallReceiveQueue =
    "the ICMP receive queue holds %1 KiB, not %2 KiB: while the program is held up, replies "
    "beyond it are dropped and count as lost; raise net.core.rmem_max (sysctl -w "
    "net.core.rmem_max=%3) or give the program CAP_NET_ADMIN";
// The kernel dropped replies: the queue was full.
constexpr const char* RepliesDropped =
    "the kernel dropped %1 ICMP replies (%2 since the start): its receive queue was full";

} // namespace IcmpTexts
