/*
 * Runs one TCP connection, plain or under TLS, as a state machine whose changes are driven by Qt's
 * socket signals and passed on as notifications to the owner. Bad arguments throw at once; network
 * results arrive through the callbacks. The address must be a dotted quad, so a host name goes
 * through DnsLookup before Connect. Signals raised while a call into the socket is still running
 * are queued, so the owner is not re-entered from them. A generation number, raised when a session
 * starts or is dropped, makes actions queued for an earlier one lapse.
 */
#include "smtp/AsyncSocket.h"

#include "platform/CertificateReason.h"
#include "platform/DottedQuad.h"
#include "platform/ErrorReport.h"
#include "platform/WinsockErrors.h"
#include "smtp/SmtpSessionTexts.h"

#include <QCryptographicHash>
#include <QHostInfo>
#include <QMetaObject>
#include <QSslConfiguration>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

inline constexpr char kEmptyHost[] = "Host name is empty";
// The texts ending in a quote are completed by the caller with the offending value and a closing
// quote.
inline constexpr char kBadAddress[] = "Invalid address '";
inline constexpr char kBadPort[] = "Cannot convert port '";
inline constexpr char kBadProto[] = "Unsupported protocol '";
inline constexpr char kBadLocalAddress[] = "Cannot bind to local address '";
inline constexpr char kBusy[] = "Socket already connected";
inline constexpr char kGetHostNameFailed[] = "Winsock.GetHostName failed";

// A dotted quad of decimal numbers (leading zeros are decimal, never octal).
bool ParseDottedQuad(const QString& text, QHostAddress& out) {
    // out is written only when the text parses.
    const auto value = DottedQuad::parse(text);
    if (!value)
        return false;
    out = QHostAddress(*value);
    return true;
}

} // namespace

TAsyncSocket::TAsyncSocket(QObject* parent)
    : QObject(parent),
      FLookup([this](std::uint16_t error, const QString& ipv4) { OnLookupResult(error, ipv4); }) {}

TAsyncSocket::~TAsyncSocket() {
    // No notification from here on: the owner is going away.
    if (FSocket != nullptr) {
        // abort() can emit disconnected at once, so the signals are cut before it.
        FSocket->disconnect(this);
        FSocket->abort();
    }
    ReleaseWatch();
}

// Makes socket the current one and wires its signals. The old one is cut off first, so that its
// abort is not taken for the end of the session, and is deleted later from the event loop.
void TAsyncSocket::UseSocket(QTcpSocket* socket) {
    if (FSocket != nullptr) {
        // It may be emitting the signal that brought us here.
        FSocket->disconnect(this);
        FSocket->abort();
        FSocket->deleteLater();
    }
    FSocket = socket;
    connect(FSocket, &QTcpSocket::connected, this, &TAsyncSocket::OnConnected);
    connect(FSocket, &QTcpSocket::errorOccurred, this, &TAsyncSocket::OnErrorOccurred);
    connect(FSocket, &QTcpSocket::readyRead, this, &TAsyncSocket::OnReadyRead);
    connect(FSocket, &QTcpSocket::bytesWritten, this, &TAsyncSocket::OnBytesWritten);
    connect(FSocket, &QTcpSocket::disconnected, this, &TAsyncSocket::OnDisconnected);
    if (QSslSocket* tls = TlsSocket()) {
        connect(tls, &QSslSocket::encrypted, this, &TAsyncSocket::OnEncrypted);
        connect(tls, &QSslSocket::sslErrors, this, &TAsyncSocket::OnSslErrors);
    }
}

// Puts a TLS socket on the live connection. On failure FTlsError holds the reason and the plain
// socket stays in use, so the session itself goes on. The watch descriptor needs no renewal, as it
// refers to the same connection.
bool TAsyncSocket::MoveToTlsSocket() {
    // Our own descriptor of the connection keeps it open while the plain socket lets go of
    // its one. What the plain socket had buffered is dropped with it: a server may say
    // nothing between its go-ahead and the handshake.
    const int fd = ::fcntl(int(FSocket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        FTlsError = QLatin1String(SmtpSessionTexts::kHandshakeFailed) +
                    QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    auto* tls = new QSslSocket(this);
    if (!tls->setSocketDescriptor(fd, QAbstractSocket::ConnectedState)) {
        FTlsError = QLatin1String(SmtpSessionTexts::kHandshakeFailed) + tls->errorString();
        ::close(fd);
        delete tls;
        return false;
    }
    // The handlers are connected only now, so nothing the new socket emits during its setup
    // reaches them.
    UseSocket(tls);
    return true;
}

bool TAsyncSocket::Encrypted() const {
    const QSslSocket* tls = TlsSocket();
    return tls != nullptr && tls->isEncrypted();
}

void TAsyncSocket::DnsLookup(const QString& host) {
    const QString name = host.trimmed();
    if (name.isEmpty()) {
        FLastError = Winsock::kInvalidArgument;
        throw SocketException(kEmptyHost);
    }
    FLookup.cancel(); // a lookup still running is dropped when it reports
    QHostAddress dotted;
    if (ParseDottedQuad(name, dotted)) {
        FDnsResult = dotted.toString();
        Raise(OnDnsLookupDone, 0);
        return;
    }
    // Cleared so that a failed lookup cannot leave the previous host's address behind.
    FDnsResult.clear();
    FLookup.start(name);
}

void TAsyncSocket::CancelDnsLookup() {
    if (!FLookup.pending())
        return;
    // Cancelled before the owner is told, so its handler may start another lookup at once.
    FLookup.cancel();
    FLastError = Winsock::kInterrupted;
    Raise(OnDnsLookupDone, Winsock::kInterrupted);
}

void TAsyncSocket::OnLookupResult(std::uint16_t error, const QString& ipv4) {
    if (error == 0)
        FDnsResult = ipv4;
    FLastError = error;
    Guarded(OnDnsLookupDone, error);
}

// Returns 0 for no usable port. "25" gives 25; "0" and "70000" give 0 without being tried as
// names; "smtp" is looked up in the system's services database.
quint16 TAsyncSocket::ResolvePort(const QString& port, const QString& proto) {
    const QString p = port.trimmed();
    bool isNumber = false;
    const uint n = p.toUInt(&isNumber, 10);
    if (isNumber)
        return n > 0 && n <= 65535 ? quint16(n) : 0;
    if (p.isEmpty())
        return 0;
    const QByteArray name = p.toLatin1();
    const QByteArray protoName = proto.toLatin1();
    servent entry{};
    servent* found = nullptr;
    char buf[1024];
    if (getservbyname_r(name.constData(), protoName.constData(), &entry, buf, sizeof buf, &found) !=
            0 ||
        found == nullptr)
        return 0;
    // The services database holds the port in network byte order.
    return ntohs(quint16(found->s_port));
}

void TAsyncSocket::Connect() {
    // The argument checks all come before the state changes, so a refused call leaves the socket
    // closed and ready for another Connect.
    if (FState != wsClosed) {
        FLastError = Winsock::kInvalidArgument;
        throw SocketException(kBusy);
    }
    QHostAddress addr;
    if (!ParseDottedQuad(FAddr.trimmed(), addr)) {
        FLastError = Winsock::kAddressNotAvailable;
        throw SocketException(kBadAddress + FAddr.toStdString() + "'");
    }
    if (FProto.compare(QLatin1String("tcp"), Qt::CaseInsensitive) != 0) {
        FLastError = Winsock::kNotSupported;
        throw SocketException(kBadProto + FProto.toStdString() + "'");
    }
    const quint16 port = ResolvePort(FPort, FProto);
    if (port == 0) {
        FLastError = Winsock::kInvalidArgument;
        throw SocketException(kBadPort + FPort.toStdString() + "'");
    }
    // A TLS socket left from an earlier session also serves a plain connection, since it starts
    // unencrypted; only a plain one must be replaced when TLS is wanted.
    if (FSocket == nullptr || (FTlsOnConnect && TlsSocket() == nullptr))
        UseSocket(FTlsOnConnect ? new QSslSocket(this) : new QTcpSocket(this));
    const QString local = FLocalAddr.trimmed();
    if (!local.isEmpty() && local != QLatin1String("0.0.0.0")) {
        QHostAddress localAddr;
        if (!ParseDottedQuad(local, localAddr) || !FSocket->bind(localAddr, 0)) {
            FLastError = FSocket->error() == QAbstractSocket::UnknownSocketError
                             ? Winsock::kAddressNotAvailable
                             : Winsock::FromSocketError(FSocket->error());
            FSocket->abort();
            throw SocketException(kBadLocalAddress + FLocalAddr.toStdString() + "'");
        }
    }
    // What the last session left must go: an old FTlsError would make a plain network error count
    // as a TLS failure.
    FLastError = 0;
    FCloseError = 0;
    FTlsError.clear();
    FTlsPending = false;
    FTcpUp = false;
    if (FTlsOnConnect && !ConfigureTls()) {
        FLastError = Winsock::kNotSupported;
        throw SocketException(FTlsError.toStdString());
    }
    // Both are set before the connect call because the signal handlers test for wsConnecting, and
    // actions still queued from an earlier session must no longer match.
    ++FGeneration;
    FState = wsConnecting;
    FInCall = true;
    // The connection goes to the numeric address, while the certificate is checked against
    // peerName.
    if (FTlsOnConnect)
        TlsSocket()->connectToHostEncrypted(addr.toString(), port, FTlsOptions.peerName);
    else
        FSocket->connectToHost(addr, port);
    FInCall = false;
}

// Needs a TLS socket in place and must run before the handshake starts. On false, FTlsError holds
// the reason.
bool TAsyncSocket::ConfigureTls() {
    using namespace SmtpSessionTexts;
    if (!QSslSocket::supportsSsl()) {
        FTlsError = QLatin1String(kNoTlsSupport);
        return false;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The extra certificates add to the system's own authorities and do not replace them.
    // FixedString takes the path literally, so a * or [ in it is no pattern.
    if (!FTlsOptions.caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(
            FTlsOptions.caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (extra.isEmpty()) {
            FTlsError = QLatin1String(kCaFileUnreadable) + FTlsOptions.caFile;
            return false;
        }
        conf.addCaCertificates(extra);
    }
    TlsSocket()->setSslConfiguration(conf);
    TlsSocket()->setPeerVerifyName(FTlsOptions.peerName);
    return true;
}

void TAsyncSocket::StartTls() {
    if (FState != wsConnected || Encrypted()) {
        FLastError = Winsock::kNotConnected;
        throw SocketException(kBusy);
    }
    FTlsError.clear();
    if ((TlsSocket() == nullptr && !MoveToTlsSocket()) || !ConfigureTls()) {
        // The failure is posted, so the owner hears of it after StartTls has returned, as it would
        // of a failed handshake. The connection stays up.
        const quint64 gen = FGeneration;
        Later(gen, [this] { Guarded(OnTlsDone, kTlsFailed); });
        return;
    }
    // Plain bytes the socket holds already are not part of the protected session.
    FSocket->skip(FSocket->bytesAvailable());
    // Marks one handshake as unanswered. Whoever reports its result clears the flag first, so the
    // owner gets a single OnTlsDone for it.
    FTlsPending = true;
    FInCall = true;
    TlsSocket()->startClientEncryption();
    FInCall = false;
}

// Serves both ways into TLS: from the first byte the state is still wsConnecting, while an upgrade
// by StartTls is known by FTlsPending.
void TAsyncSocket::OnEncrypted() {
    if (FState == wsConnecting) {
        // TLS from the first byte: connected only now that the handshake is done.
        Deliver([this] {
            if (FState != wsConnecting)
                return;
            FState = wsConnected;
            Guarded(OnSessionConnected, 0);
        });
        return;
    }
    if (!FTlsPending)
        return;
    FTlsPending = false;
    Deliver([this] {
        // Tested again because the action may have waited in the queue while the session ended.
        if (FState == wsConnected)
            Guarded(OnTlsDone, 0);
    });
}

void TAsyncSocket::OnSslErrors(const QList<QSslError>& errors) {
    const QString pin = FTlsOptions.pinSha256;
    if (!pin.isEmpty()) {
        // The pin is compared with the SHA-256 of the whole certificate as 64 lower-case hex
        // digits without separators, so it must be written that way to match. A match accepts all
        // the errors listed; a missing certificate matches nothing.
        const QByteArray der = TlsSocket()->peerCertificate().toDer();
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
        if (!der.isEmpty() && digest == pin) {
            TlsSocket()->ignoreSslErrors(errors);
            return;
        }
    }
    // The errors are not ignored, so Qt ends the handshake; the reason stored here outlives the
    // general error that follows.
    FailTls(CertificateReason::of(errors));
}

// The first reason wins, so a certificate's fault is not hidden by the later "handshake failed".
// With TLS from the first byte FTlsPending is false: only text and code are kept, and
// OnErrorOccurred reports the failed connection.
void TAsyncSocket::FailTls(const QString& reason) {
    if (FTlsError.isEmpty())
        FTlsError = reason;
    FLastError = kTlsFailed;
    if (FTlsPending) {
        FTlsPending = false;
        Deliver([this] {
            if (FState == wsConnected || FState == wsClosing)
                Guarded(OnTlsDone, kTlsFailed);
        });
    }
}

int TAsyncSocket::Receive(char* buf, int max) {
    if (max <= 0 || FSocket == nullptr)
        return 0;
    // No data and a failed read both give 0; the end of the session is learned from
    // OnSessionClosed.
    const qint64 n = FSocket->read(buf, max);
    return n > 0 ? int(n) : 0;
}

qint64 TAsyncSocket::BytesAvailable() const {
    return FSocket != nullptr ? FSocket->bytesAvailable() : 0;
}

// Counts bytes still held here as well as those Qt has not yet written.
qint64 TAsyncSocket::BytesToWrite() const {
    return FPending.size() + (FSocket != nullptr ? FSocket->bytesToWrite() : 0);
}

// Held until the next Send, which writes it ahead of its own bytes: "AB" put here and then
// Send("CD") go out as "ABCD".
void TAsyncSocket::PutDataInSendBuffer(const QByteArray& data) {
    FPending += data;
}

void TAsyncSocket::Send(const QByteArray& data) {
    FPending += data;
    if (FState != wsConnected) {
        FPending.clear();
        return;
    }
    const QByteArray bytes = std::exchange(FPending, QByteArray());
    // A bytesWritten signal from inside write is queued, so OnDataSent does not run before Send
    // returns.
    FInCall = true;
    FSocket->write(bytes);
    FInCall = false;
}

void TAsyncSocket::Close() {
    // Bytes put aside but never sent are dropped; those already handed to Qt are still written
    // when a connected socket closes.
    FPending.clear();
    switch (FState) {
    case wsClosed:
    case wsClosing:
        return;
    case wsConnecting: {
        // Nothing to flush: drop the attempt and report the close from the event loop.
        const quint64 gen = ++FGeneration;
        // The generation raised above voids a connect result already queued, so the owner hears of
        // the close alone.
        FState = wsClosing;
        FSocket->abort();
        ReleaseWatch();
        Later(gen, [this] { ReportClosed(0); });
        return;
    }
    case wsConnected:
        FState = wsClosing;
        FInCall = true;
        // Qt flushes its buffer first; the close is reported when disconnected arrives.
        FSocket->disconnectFromHost();
        FInCall = false;
        return;
    }
}

void TAsyncSocket::Abort() {
    FPending.clear();
    if (FState == wsClosed)
        return;
    ++FGeneration; // whatever was posted for this session is stale now
    // The state is closed before the socket is aborted, so the handlers of the signals this causes
    // return at once. The owner is told once, before Abort returns, and an exception from its
    // handler reaches the caller.
    FState = wsClosed;
    FInCall = true;
    FSocket->abort();
    FInCall = false;
    ReleaseWatch();
    Raise(OnSessionClosed, 0);
}

void TAsyncSocket::OnConnected() {
    if (FState != wsConnecting)
        return;
    // The client sends one short line and waits for it to drain; Nagle would hold each
    // line back for the peer's delayed ACK.
    FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The duplicate is taken while Qt's descriptor is still open, for PeerReset to ask later.
    WatchConnection();
    if (FTlsOnConnect) {
        FTcpUp = true; // connected once the handshake is done (OnEncrypted)
        return;
    }
    Deliver([this] {
        if (FState != wsConnecting)
            return;
        FState = wsConnected;
        Guarded(OnSessionConnected, 0);
    });
}

void TAsyncSocket::OnErrorOccurred(QAbstractSocket::SocketError error) {
    // True for an upgrade under way, or for TLS from the first byte once TCP is up. A refused
    // connection comes before that and keeps its socket code.
    const bool handshake = FTlsPending || (FTlsOnConnect && FTcpUp && FState == wsConnecting);
    if (handshake)
        FailTls(QLatin1String(SmtpSessionTexts::kHandshakeFailed) + FSocket->errorString());
    const int code =
        handshake || !FTlsError.isEmpty() ? kTlsFailed : Winsock::FromSocketError(error);
    // A failed attempt is reported through OnSessionConnected with a nonzero code; no
    // OnSessionClosed follows it.
    if (FState == wsConnecting) {
        Deliver([this, code] {
            if (FState != wsConnecting)
                return;
            FState = wsClosed;
            FLastError = code;
            Guarded(OnSessionConnected, quint16(code));
        });
        return;
    }
    if (FState == wsConnected || FState == wsClosing) {
        // The peer's close is no error; a reset is. The disconnected signal follows.
        FCloseError = code;
        if (error == QAbstractSocket::RemoteHostClosedError && !PeerReset())
            FCloseError = 0;
        // Released only after PeerReset has used it; kept longer, it would hold the connection
        // open.
        ReleaseWatch();
        FLastError = code;
        // Should Qt not follow with disconnected, report the close ourselves. A TLS socket
        // whose peer has closed stays open without more news: drop it.
        Later(FGeneration, [this] {
            if (FState == wsClosed)
                return;
            if (FSocket->state() != QAbstractSocket::UnconnectedState) {
                // A plain socket that is still open will send its own disconnected signal.
                if (!Encrypted())
                    return;
                // A disconnected signal from this abort is queued, finds the state closed by the
                // report below and does nothing, so the close is reported once.
                FInCall = true;
                FSocket->abort();
                FInCall = false;
            }
            if (FState != wsClosed)
                ReportClosed(FCloseError);
        });
    }
}

void TAsyncSocket::OnReadyRead() {
    // Data is still passed on while closing, so the peer's last bytes are not lost to the owner.
    if (FState != wsConnected && FState != wsClosing)
        return;
    Deliver([this] {
        if (FState == wsConnected || FState == wsClosing)
            Guarded(OnDataAvailable, 0);
    });
}

void TAsyncSocket::OnBytesWritten(qint64) {
    // The owner is told when Qt's buffer is empty, not after each part. The test is repeated below
    // because more may have been written while the action was queued.
    if (FState != wsConnected || FSocket->bytesToWrite() > 0)
        return;
    Deliver([this] {
        if (FState == wsConnected && FSocket->bytesToWrite() == 0)
            Guarded(OnDataSent, 0);
    });
}

void TAsyncSocket::OnDisconnected() {
    // Qt has closed its descriptor; ours goes too, so the connection really ends now.
    ReleaseWatch();
    if (FState == wsClosed)
        return;
    // A connection lost during an upgrade gives two notifications in order: first the failed
    // OnTlsDone, then OnSessionClosed.
    if (FTlsPending)
        FailTls(QLatin1String(SmtpSessionTexts::kHandshakeFailed) + FSocket->errorString());
    Deliver([this] {
        // The OnTlsDone handler may already have aborted the session, which has then been
        // reported.
        if (FState != wsClosed)
            ReportClosed(FCloseError);
    });
}

void TAsyncSocket::WatchConnection() {
    ReleaseWatch();
    const qintptr fd = FSocket->socketDescriptor();
    // The duplicate outlives Qt's own descriptor and is not inherited by started programs. If it
    // cannot be made, PeerReset answers false and a reset reads as a normal close.
    if (fd >= 0)
        FWatchFd = ::fcntl(int(fd), F_DUPFD_CLOEXEC, 0);
}

bool TAsyncSocket::PeerReset() const {
    if (FWatchFd < 0)
        return false;
    // A peer's FIN leaves the connection half-open (CLOSE_WAIT) while we still hold it; a
    // reset has closed it already.
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(FWatchFd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
}

void TAsyncSocket::ReleaseWatch() {
    if (FWatchFd < 0)
        return;
    ::close(FWatchFd);
    FWatchFd = -1;
}

void TAsyncSocket::ReportClosed(int error) {
    // Set before the notification, so the handler may call Connect again at once.
    FState = wsClosed;
    FPending.clear();
    Guarded(OnSessionClosed, quint16(error));
}

void TAsyncSocket::Raise(const TNotify& notify, int error) {
    if (notify)
        notify(this, quint16(error));
}

// For notifications that start from a signal or the event loop, where no caller of this class
// could take an exception; those raised inside the owner's own call use Raise directly.
void TAsyncSocket::Guarded(const TNotify& notify, int error) {
    ErrorReport::run([&] { Raise(notify, error); });
}

// Runs the action now, or queues it when a socket call made by this class is still on the stack.
void TAsyncSocket::Deliver(std::function<void()> action) {
    if (FInCall)
        Later(FGeneration, std::move(action));
    else
        action();
}

void TAsyncSocket::Later(quint64 generation, std::function<void()> action) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, action = std::move(action)] {
            // Compared when the action runs, not when it is posted: one posted in generation 3
            // lapses if Abort has made it 4. Qt drops the queued call if this object is destroyed
            // first.
            if (generation == FGeneration)
                action();
        },
        Qt::QueuedConnection);
}

QString TAsyncSocket::LocalHostName() {
    const QString name = QHostInfo::localHostName();
    if (name.isEmpty())
        throw SocketException(kGetHostNameFailed);
    return name;
}
