#pragma once

#include "platform/HostLookup.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSslError>
#include <QSslSocket>
#include <QString>

#include <functional>
#include <stdexcept>

class TAsyncSocket;

// Misuse or a refused operation of the socket layer (empty host name, bad port, ...).
class SocketException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static constexpr char kClassName[] = "SocketException";
};

// The asynchronous TCP socket under the SMTP client: name lookup, connect, receive, a send
// queue with a data-sent notification, graceful close and abort. Every notification comes
// from the event loop on this thread, never from inside the call that caused it, except
// where the client relies on it: the lookup of a dotted address completes inside
// DnsLookup, and Abort/CancelDnsLookup report the closed session or cancelled lookup at once.
// Order of notifications: lookup done, session connected, data available..., data sent
// (once the queue has drained), session closed (also when we close).
//
// TLS (beside the designed plain mode, which is unchanged): either from the first byte
// (SetTlsOnConnect: the session counts as connected once the handshake is done) or started on
// an open session (StartTls: OnTlsDone reports the handshake's end). The certificate is
// checked against the system's authorities plus TlsOptions::caFile and the peer name, or
// accepted by its pinned SHA-256; a refusal is named by TlsError() and nothing more is sent.
class TAsyncSocket : public QObject {
    Q_OBJECT
public:
    enum TSocketState { wsClosed, wsConnecting, wsConnected, wsClosing };

    struct TlsOptions {
        QString peerName;  // the name the certificate must carry (host name or address)
        QString caFile;    // extra trusted authorities (PEM); empty for none
        QString pinSha256; // lower-case hex SHA-256 of a certificate accepted as it is
    };
    // The error word of a refused or failed handshake.
    static constexpr int kTlsFailed = 10053;

    using TNotify = std::function<void(TAsyncSocket* Sender, quint16 Error)>;

    explicit TAsyncSocket(QObject* parent = nullptr);
    ~TAsyncSocket() override;

    TNotify OnDnsLookupDone;
    TNotify OnSessionConnected;
    TNotify OnDataAvailable;
    TNotify OnDataSent;
    TNotify OnSessionClosed;
    TNotify OnTlsDone;

    // Starts the lookup of a host name or dotted IPv4 address; raises on an empty name.
    void DnsLookup(const QString& host);
    // Reports the pending lookup as done with 10004 (at once); nothing when none is pending.
    void CancelDnsLookup();
    // The address found by the last lookup (dotted).
    QString DnsResult() const { return FDnsResult; }

    void SetAddr(const QString& addr) { FAddr = addr; }
    void SetPort(const QString& port) { FPort = port; }
    void SetLocalAddr(const QString& addr) { FLocalAddr = addr; }
    void SetProto(const QString& proto) { FProto = proto; }

    // Starts the TCP connect to Addr:Port; raises SocketException (and sets LastError) when
    // it cannot even start (bad address, unknown port or protocol, busy).
    void Connect();
    // Reads at most `max` received bytes into `buf`; the count read, 0 when none.
    int Receive(char* buf, int max);
    qint64 BytesAvailable() const;
    // Queues bytes without sending them.
    void PutDataInSendBuffer(const QByteArray& data);
    // Queues bytes and sends everything queued.
    void Send(const QByteArray& data);
    // Bytes queued or sent but not yet handed to the system.
    qint64 BytesToWrite() const;
    // Sends what is queued, then closes; the closed notification follows later.
    void Close();
    // Drops the connection at once; an open or opening session reports closed at once.
    void Abort();

    // For the next Connect: TLS from the first byte (true) or plain (false, the default).
    void SetTlsOnConnect(bool on) { FTlsOnConnect = on; }
    void SetTlsOptions(const TlsOptions& options) { FTlsOptions = options; }
    // Starts the TLS handshake on the open session; OnTlsDone follows from the event loop.
    void StartTls();
    bool Encrypted() const;
    // Why the last handshake failed ("certificate has expired", ...); empty when it did not.
    QString TlsError() const { return FTlsError; }

    TSocketState State() const { return FState; }
    int LastError() const { return FLastError; }

    // The local host name; raises SocketException "Winsock.GetHostName failed" when unknown.
    static QString LocalHostName();
    // A decimal port or a service name of the services database ("smtp" is 25); 0 if unknown.
    static quint16 ResolvePort(const QString& port, const QString& proto);

private:
    // Takes `socket` as the session's socket; the one before it is dropped.
    void UseSocket(QTcpSocket* socket);
    QSslSocket* TlsSocket() const { return qobject_cast<QSslSocket*>(FSocket); }
    // Hands the open plain connection to a TLS-capable socket; false (and TlsError) when the
    // system refuses.
    bool MoveToTlsSocket();
    void OnLookupResult(std::uint16_t error, const QString& ipv4);
    void OnConnected();
    void OnErrorOccurred(QAbstractSocket::SocketError error);
    void OnReadyRead();
    void OnBytesWritten(qint64 bytes);
    void OnDisconnected();
    void OnEncrypted();
    void OnSslErrors(const QList<QSslError>& errors);
    // Puts the certificate rules into the socket; false (and TlsError) when they are unusable.
    bool ConfigureTls();
    // The handshake in progress has failed: report it once.
    void FailTls(const QString& reason);
    void ReportClosed(int error);
    // Qt reports a reset by the peer as the peer's close. A second descriptor of the
    // connection, held while it is open, lets us ask the kernel which one it was.
    void WatchConnection();
    bool PeerReset() const;
    void ReleaseWatch();
    // Raises a notification; an exception goes to the caller.
    void Raise(const TNotify& notify, int error);
    // Raises a notification from a Qt signal: an exception escaping it goes to the
    // application's error report, never through Qt's socket code.
    void Guarded(const TNotify& notify, int error);
    // Runs action now, or from the event loop when a call of ours is still on the stack.
    void Deliver(std::function<void()> action);
    // Runs action from the event loop unless the session has changed by then.
    void Later(quint64 generation, std::function<void()> action);

    // Made by the first Connect, plain unless that session starts with TLS: a TLS socket
    // loads the TLS library (several megabytes) even when it never encrypts, and a monitor
    // with no protected alerts should not carry it. StartTls moves a plain connection over.
    QTcpSocket* FSocket = nullptr;
    TSocketState FState = wsClosed;
    HostLookup FLookup;
    QString FDnsResult;
    QString FAddr;
    QString FPort;
    QString FLocalAddr;
    QString FProto = QStringLiteral("tcp");
    int FLastError = 0;
    int FCloseError = 0;
    // Bumped by each connect and abort, so notifications posted for an earlier session drop.
    quint64 FGeneration = 0;
    bool FInCall = false;
    QByteArray FPending;
    int FWatchFd = -1;
    bool FTlsOnConnect = false;
    TlsOptions FTlsOptions;
    // A handshake started by StartTls whose end is not reported yet.
    bool FTlsPending = false;
    // TLS from the first byte: the TCP connection is up, the handshake runs.
    bool FTcpUp = false;
    QString FTlsError;
};
