#include "smtp/AsyncSocket.h"

#include "platform/DottedQuad.h"
#include "platform/ErrorReport.h"
#include "platform/WinsockErrors.h"

#include <QHostInfo>
#include <QMetaObject>

#include <netdb.h>

namespace {

inline constexpr char kEmptyHost[] = "Host name is empty";
inline constexpr char kBadAddress[] = "Invalid address '";
inline constexpr char kBadPort[] = "Cannot convert port '";
inline constexpr char kBadProto[] = "Unsupported protocol '";
inline constexpr char kBadLocalAddress[] = "Cannot bind to local address '";
inline constexpr char kBusy[] = "Socket already connected";
inline constexpr char kGetHostNameFailed[] = "Winsock.GetHostName failed";

// A dotted quad of decimal numbers (leading zeros are decimal, never octal).
bool ParseDottedQuad(const QString& text, QHostAddress& out) {
    const auto value = DottedQuad::parse(text);
    if (!value)
        return false;
    out = QHostAddress(*value);
    return true;
}

} // namespace

TAsyncSocket::TAsyncSocket(QObject* parent)
    : QObject(parent), FSocket(new QTcpSocket(this)),
      FLookup([this](std::uint16_t error, const QString& ipv4) { OnLookupResult(error, ipv4); }) {
    connect(FSocket, &QTcpSocket::connected, this, &TAsyncSocket::OnConnected);
    connect(FSocket, &QTcpSocket::errorOccurred, this, &TAsyncSocket::OnErrorOccurred);
    connect(FSocket, &QTcpSocket::readyRead, this, &TAsyncSocket::OnReadyRead);
    connect(FSocket, &QTcpSocket::bytesWritten, this, &TAsyncSocket::OnBytesWritten);
    connect(FSocket, &QTcpSocket::disconnected, this, &TAsyncSocket::OnDisconnected);
}

TAsyncSocket::~TAsyncSocket() {
    // No notification from here on: the owner is going away.
    FSocket->disconnect(this);
    FSocket->abort();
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
    FDnsResult.clear();
    FLookup.start(name);
}

void TAsyncSocket::CancelDnsLookup() {
    if (!FLookup.pending())
        return;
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
    return ntohs(quint16(found->s_port));
}

void TAsyncSocket::Connect() {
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
    FLastError = 0;
    FCloseError = 0;
    ++FGeneration;
    FState = wsConnecting;
    FInCall = true;
    FSocket->connectToHost(addr, port);
    FInCall = false;
}

int TAsyncSocket::Receive(char* buf, int max) {
    if (max <= 0)
        return 0;
    const qint64 n = FSocket->read(buf, max);
    return n > 0 ? int(n) : 0;
}

qint64 TAsyncSocket::BytesAvailable() const {
    return FSocket->bytesAvailable();
}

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
    FInCall = true;
    FSocket->write(bytes);
    FInCall = false;
}

void TAsyncSocket::Close() {
    FPending.clear();
    switch (FState) {
    case wsClosed:
    case wsClosing:
        return;
    case wsConnecting: {
        // Nothing to flush: drop the attempt and report the close from the event loop.
        const quint64 gen = ++FGeneration;
        FState = wsClosing;
        FSocket->abort();
        Later(gen, [this] { ReportClosed(0); });
        return;
    }
    case wsConnected:
        FState = wsClosing;
        FInCall = true;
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
    FState = wsClosed;
    FInCall = true;
    FSocket->abort();
    FInCall = false;
    Raise(OnSessionClosed, 0);
}

void TAsyncSocket::OnConnected() {
    if (FState != wsConnecting)
        return;
    // The client sends one short line and waits for it to drain; Nagle would hold each
    // line back for the peer's delayed ACK.
    FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Deliver([this] {
        if (FState != wsConnecting)
            return;
        FState = wsConnected;
        Guarded(OnSessionConnected, 0);
    });
}

void TAsyncSocket::OnErrorOccurred(QAbstractSocket::SocketError error) {
    const int code = Winsock::FromSocketError(error);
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
        FCloseError = error == QAbstractSocket::RemoteHostClosedError ? 0 : code;
        FLastError = code;
        // Should Qt not follow with disconnected, report the close ourselves.
        Later(FGeneration, [this] {
            if (FState != wsClosed && FSocket->state() == QAbstractSocket::UnconnectedState)
                ReportClosed(FCloseError);
        });
    }
}

void TAsyncSocket::OnReadyRead() {
    if (FState != wsConnected && FState != wsClosing)
        return;
    Deliver([this] {
        if (FState == wsConnected || FState == wsClosing)
            Guarded(OnDataAvailable, 0);
    });
}

void TAsyncSocket::OnBytesWritten(qint64) {
    if (FState != wsConnected || FSocket->bytesToWrite() > 0)
        return;
    Deliver([this] {
        if (FState == wsConnected && FSocket->bytesToWrite() == 0)
            Guarded(OnDataSent, 0);
    });
}

void TAsyncSocket::OnDisconnected() {
    if (FState == wsClosed)
        return;
    Deliver([this] {
        if (FState != wsClosed)
            ReportClosed(FCloseError);
    });
}

void TAsyncSocket::ReportClosed(int error) {
    FState = wsClosed;
    FPending.clear();
    Guarded(OnSessionClosed, quint16(error));
}

void TAsyncSocket::Raise(const TNotify& notify, int error) {
    if (notify)
        notify(this, quint16(error));
}

void TAsyncSocket::Guarded(const TNotify& notify, int error) {
    ErrorReport::run([&] { Raise(notify, error); });
}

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
