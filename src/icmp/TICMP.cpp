/*
 * Sends single echo requests to one host and reports each outcome through handlers. SendPing
 * resolves the address if needed, builds the request data, calls OnEchoRequest and hands the echo
 * to the IcmpService in EchoHandle. The outcome comes back later from the event loop to EchoEnded,
 * which stores it and calls OnEchoReply. Without a running event loop no outcome arrives.
 */
#include "TICMP.h"

#include "IcmpTexts.h"
#include "IpStatus.h"
#include "Ipv4Address.h"
#include "TICMPException.h"
#include "platform/DottedQuad.h"
#include "platform/ErrorReport.h"
#include "platform/WinsockErrors.h"

#include <algorithm>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace {

// No IPv4 datagram carries more echo data than this; larger sizes only ever send their first
// Size mod 65536 bytes, so bigger buffers would change nothing.
constexpr std::int64_t kMaxBuffer = 65535;

std::uint32_t winsockCodeFor(int gaiError) {
    switch (gaiError) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return Winsock::kHostNotFound;
    case EAI_AGAIN:
        return Winsock::kTryAgain;
    case EAI_FAIL:
        return Winsock::kNoRecovery;
    // Also covers a lookup that reports success (0) but returns no entry.
    default:
        return Winsock::kNoData;
    }
}

} // namespace

TICMP::TICMP() {
    QString reason, remedy;
    EchoHandle = IcmpService::open(&reason, &remedy);
    if (!EchoHandle) {
        QString text =
            QStringLiteral("%1 (%2).").arg(QLatin1String(IcmpTexts::NoPingHandle), reason);
        if (!remedy.isEmpty())
            text += u' ' + remedy;
        throw TICMPException(text);
    }
}

TICMP::~TICMP() = default;

const char* TICMP::IdentificationText() {
    // The view was made from a string literal, so its data ends in a null character and can serve
    // as a C string.
    return IcmpTexts::Identification.data();
}

void TICMP::SetAddress(const QString& value) {
    // Setting the same text again keeps the resolved address and so avoids another lookup.
    if (value == FAddress)
        return;
    FAddress = value;
    FResolved = false;
}

void TICMP::ResolveAddress() {
    FTargetAddr = Ipv4Address::parse(FAddress);
    if (FTargetAddr != Ipv4Address::None) {
        FTargetName = FAddress;
    } else {
        addrinfo hints{};
        // Restricting the family to AF_INET is what makes the sockaddr_in cast below valid.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_RAW;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        const QByteArray name = FAddress.toUtf8();
        const int rc = FAddress.isEmpty()
                           ? EAI_NONAME
                           : ::getaddrinfo(name.constData(), nullptr, &hints, &found);
        if (rc != 0 || !found) {
            if (found)
                ::freeaddrinfo(found);
            // FTargetAddr is still None and FResolved false here, so SendPing stops with 0 and its
            // next call tries the lookup again.
            FLastError = winsockCodeFor(rc);
            DoDisplay(QLatin1String(IcmpTexts::UnableToResolve) + FAddress);
            return;
        }
        // The address and the name must both be copied out before freeaddrinfo releases the list.
        FTargetAddr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        FTargetName = found->ai_canonname ? QString::fromUtf8(found->ai_canonname) : FAddress;
        ::freeaddrinfo(found);
    }
    FTargetIP = DottedQuad::toText(FTargetAddr);
    FResolved = true;
}

int TICMP::SendPing() {
    FLastError = 0;
    if (!FResolved)
        ResolveAddress();
    if (FTargetAddr == Ipv4Address::None) {
        FLastError = IpStatus::BadDestination;
        DoDisplay(QLatin1String(IcmpTexts::InvalidHostAddress));
        return 0;
    }

    // Request data: the identification text over spaces; a reply may echo as much back.
    const std::int64_t dataSize = std::clamp<std::int64_t>(FSize, 0, kMaxBuffer);
    // The data is rebuilt only when the size changes. A size of 32 holds the first 32 characters
    // of the text; 60 holds all 45 and 15 spaces.
    if (FRequest.size() != std::size_t(dataSize)) {
        FRequest.assign(std::size_t(dataSize), ' ');
        std::copy_n(IcmpTexts::Identification.begin(),
                    std::min(FRequest.size(), IcmpTexts::Identification.size()), FRequest.begin());
    }

    DoEchoRequest();

    if (FSize < 0) {
        // A negative size has no request to send; it still ends through the event loop.
        EchoHandle->endUnsent(IpStatus::BadReq,
                              [this](const IcmpService::Outcome& outcome) { EchoEnded(outcome); });
        // 1 means an outcome will follow through EchoEnded unless the echo is cancelled; 0 means
        // nothing was started.
        return 1;
    }
    IpOptionInformation options;
    options.Ttl = std::uint8_t(FTTL);
    options.Tos = 0;
    options.Flags = std::uint8_t(FFlags);
    // The masked size never exceeds the buffer: an FSize of 65537 sends 1 byte from a buffer of
    // 65535.
    EchoHandle->startEcho(FTargetAddr, FRequest.data(), std::uint16_t(FSize & 0xFFFF), options,
                          std::uint32_t(dataSize), FTimeout,
                          [this](const IcmpService::Outcome& outcome) { EchoEnded(outcome); });
    return 1;
}

// Runs from the event loop: a handler's exception goes to the application's error report, as
// any event handler's does.
void TICMP::EchoEnded(const IcmpService::Outcome& outcome) {
    // The results are stored before the handler runs, so it can read this echo's values and
    // LastErrorText.
    FLastError = outcome.status;
    FLastReply = outcome.record;
    FLastRoundTripUs = outcome.roundTripUs;
    ErrorReport::run([&] { DoEchoReply(int(outcome.replies)); });
}

void TICMP::AbortPing() {
    // Cancelled completions never run, so OnEchoReply is not called for these echoes.
    EchoHandle->cancelAll();
}

QString TICMP::LastErrorText() const {
    return IpStatus::text(FLastError);
}

void TICMP::DoDisplay(const QString& msg) {
    if (OnDisplay)
        OnDisplay(this, msg);
}

void TICMP::DoEchoRequest() {
    if (OnEchoRequest)
        OnEchoRequest(this);
}

// Despite its name, status carries the reply count: 1 for a reply or an ICMP error about the
// request, otherwise 0. FLastError tells the first two apart.
void TICMP::DoEchoReply(int status) {
    if (OnEchoReply)
        OnEchoReply(this, status);
}
