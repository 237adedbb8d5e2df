#pragma once

#include <QAbstractSocket>
#include <QHostInfo>
#include <QString>

// Network errors and name-lookup outcomes are reported with the Winsock numbers the rest of
// the program knows, and described with our own short English texts.
namespace Winsock {

inline constexpr int kInterrupted = 10004; // also: a closed connection, a cancelled lookup
inline constexpr int kAccessDenied = 10013;
inline constexpr int kInvalidArgument = 10022;
inline constexpr int kWouldBlock = 10035;
inline constexpr int kNotSupported = 10045;
inline constexpr int kAddressInUse = 10048;
inline constexpr int kAddressNotAvailable = 10049;
inline constexpr int kNetworkDown = 10050;
inline constexpr int kNetworkUnreachable = 10051;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kNoBufferSpace = 10055;
inline constexpr int kNotConnected = 10057;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kHostUnreachable = 10065;
inline constexpr int kHostNotFound = 11001;
inline constexpr int kTryAgain = 11002;
inline constexpr int kNoRecovery = 11003;
inline constexpr int kNoData = 11004;

// The English description of a Winsock number ("Unknown error #n" for numbers we never give).
QString ErrorDesc(int error);

// The Winsock number for a Qt socket error (0 for none).
int FromSocketError(QAbstractSocket::SocketError error);

// The Winsock number for a failed name lookup (0 for none).
int FromLookupError(QHostInfo::HostInfoError error);

} // namespace Winsock
