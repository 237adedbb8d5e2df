/*
 * Maps Qt's socket and lookup errors onto one set of Winsock numbers, and those numbers onto
 * texts. The two From functions pick a number by switch, and ErrorDesc finds its text in a
 * constant table. Nothing here keeps state, so the functions can be called in any order.
 */
#include "platform/WinsockErrors.h"

namespace Winsock {

namespace {

struct ErrorText {
    int error;
    const char* text;
};

// A constant added to the header needs a row here too, or ErrorDesc describes it only by its
// number.
constexpr ErrorText kTexts[] = {
    {kInterrupted, "Interrupted function call"},
    {kAccessDenied, "Permission denied"},
    {kInvalidArgument, "Invalid argument"},
    {kWouldBlock, "Resource temporarily unavailable"},
    {kNotSupported, "Operation not supported"},
    {kAddressInUse, "Address already in use"},
    {kAddressNotAvailable, "Cannot assign requested address"},
    {kNetworkDown, "Network is down"},
    {kNetworkUnreachable, "Network is unreachable"},
    {kConnectionAborted, "Software caused connection abort"},
    {kConnectionReset, "Connection reset by peer"},
    {kNoBufferSpace, "No buffer space available"},
    {kNotConnected, "Socket is not connected"},
    {kTimedOut, "Connection timed out"},
    {kConnectionRefused, "Connection refused"},
    {kHostUnreachable, "No route to host"},
    {kHostNotFound, "Host not found"},
    {kTryAgain, "Non-authoritative host not found"},
    {kNoRecovery, "Non-recoverable error"},
    {kNoData, "Valid name, no data record of requested type"},
};

} // namespace

QString ErrorDesc(int error) {
    // A linear search that stops at the first match, so a second row for the same number would
    // have no effect.
    for (const ErrorText& t : kTexts) {
        if (t.error == error)
            return QString::fromLatin1(t.text);
    }
    return QStringLiteral("Unknown error #%1").arg(error);
}

int FromSocketError(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return kConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError:
        return kConnectionReset;
    case QAbstractSocket::HostNotFoundError:
        return kHostNotFound;
    case QAbstractSocket::SocketAccessError:
        return kAccessDenied;
    case QAbstractSocket::SocketResourceError:
        return kNoBufferSpace;
    case QAbstractSocket::SocketTimeoutError:
        return kTimedOut;
    case QAbstractSocket::NetworkError:
        return kNetworkUnreachable;
    case QAbstractSocket::AddressInUseError:
        return kAddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return kAddressNotAvailable;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return kNotSupported;
    case QAbstractSocket::OperationError:
        return kInvalidArgument;
    case QAbstractSocket::TemporaryError:
        return kWouldBlock;
    // Takes every code not listed above, such as UnknownSocketError and the proxy and TLS errors.
    // The result is therefore 10053 and not 0 for them.
    default:
        return kConnectionAborted;
    }
}

int FromLookupError(QHostInfo::HostInfoError error) {
    switch (error) {
    case QHostInfo::NoError:
        return 0;
    case QHostInfo::HostNotFound:
        return kHostNotFound;
    // Any failure other than a missing host counts as one that may pass: UnknownError gives 11002.
    default:
        return kTryAgain;
    }
}

} // namespace Winsock
