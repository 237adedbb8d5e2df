/*
 * Runs one HTTP or HTTPS request and judges the answer by its status. At records how far the
 * exchange has come: ready() sends the request once the connection or the TLS handshake is done,
 * readSome() feeds bytes to Head until the head is whole, and judgeHead() gives the verdict. The
 * body is then counted and thrown away until its length, the cap or the close. The same step
 * decides what a closed connection, a socket error or a timeout means.
 */
#include "probe/HttpProbe.h"

#include "platform/CertificateReason.h"
#include "platform/PeerText.h"
#include "probe/ProbeSocket.h"
#include "probe/ProbeTexts.h"

#include <QSslConfiguration>

namespace T = ProbeTexts;

namespace {
constexpr char kUserAgent[] = "netvigil-probe";
constexpr quint16 kHttpPort = 80, kHttpsPort = 443;
} // namespace

// The base destructor can no longer reach close() of this class, so the socket is silenced here,
// before its own destruction could signal a half-destroyed probe.
HttpProbe::~HttpProbe() {
    if (Socket)
        abortQuietly(*Socket, this);
}

// Target.host holds an IPv6 address without brackets, which the Host header needs. The port is
// left out when it is the scheme's usual one: HTTPS on 443 gives "example.com", on 8443
// "example.com:8443".
QByteArray HttpProbe::request() const {
    const bool v6 = Target.host.contains(QLatin1Char(':'));
    QString host = v6 ? QLatin1Char('[') + Target.host + QLatin1Char(']') : Target.host;
    const quint16 usual = Target.kind == ProbeTarget::Kind::Https ? kHttpsPort : kHttpPort;
    if (Target.port != usual)
        host += QLatin1Char(':') + QString::number(Target.port);
    return "GET " + Target.path.toLatin1() + " HTTP/1.1\r\nHost: " + host.toLatin1() +
           "\r\nUser-Agent: " + kUserAgent + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

void HttpProbe::begin(const QHostAddress& address) {
    Socket = std::make_unique<QSslSocket>();
    QSslSocket* s = Socket.get();
    // The signals are connected before the connect call, so no early error is missed.
    connect(s, &QSslSocket::errorOccurred, this, &HttpProbe::failed);
    connect(s, &QSslSocket::readyRead, this, &HttpProbe::readSome);
    connect(s, &QSslSocket::disconnected, this, &HttpProbe::closedByPeer);
    if (Target.kind == ProbeTarget::Kind::Http) {
        connect(s, &QSslSocket::connected, this, &HttpProbe::ready);
        s->connectToHost(address, Target.port);
        return;
    }
    if (!QSslSocket::supportsSsl()) {
        fail(T::NoTlsSupport, T::kKindTls);
        end();
        return;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!Target.caFile.isEmpty()) {
        // Read with the settings, never here: a probe does no file work on the event loop.
        if (!Authorities.problem.isEmpty()) {
            // An unusable ca_file fails the probe before it connects, rather than falling back to
            // the system's authorities alone.
            fail(T::CaFileProblem.arg(Target.caFile, Authorities.problem), T::kKindTls);
            end();
            return;
        }
        conf.addCaCertificates(Authorities.certificates);
    }
    s->setSslConfiguration(conf);
    // Only a TLS target passes through Handshaking; it decides the timeout text and the kind of a
    // later error.
    connect(s, &QSslSocket::connected, this, [this] { At = Step::Handshaking; });
    connect(s, &QSslSocket::encrypted, this, &HttpProbe::ready);
    connect(s, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Not ignored: the handshake fails, and this is why.
        CertificateProblem = CertificateReason::of(errors);
    });
    // The connection goes to the address already looked up, while the certificate is checked
    // against the host name in the last argument.
    s->connectToHostEncrypted(address.toString(), Target.port, Target.host);
}

void HttpProbe::ready() {
    At = Step::Asking;
    Socket->write(request());
}

void HttpProbe::readSome() {
    if (!Socket)
        return;
    // Taken once, on the first bytes to arrive; -1 means none came yet.
    if (FirstByteUs < 0)
        FirstByteUs = elapsedUs();
    while (Socket && Socket->bytesAvailable() > 0) {
        // In the body, room is what is left of the cap. Before that, one byte over the head limit
        // is enough for Head to see that it was exceeded.
        const qint64 room = At == Step::Body ? kMaxBodyBytes - BodyRead
                                             : qint64(HttpResponseHead::kMaxHeadBytes) + 1;
        const QByteArray bytes = Socket->read(qMax<qint64>(1, room));
        Read += bytes.size();
        if (At == Step::Body) {
            BodyRead += bytes.size();
        } else {
            At = Step::Head;
            Head.feed(bytes);
            if (Head.state() == HttpResponseHead::State::More)
                continue;
            judgeHead();
            // A garbled head has ended the probe, and a listener of verdict may have stopped it;
            // either way the socket is gone.
            if (!Socket)
                return;
            BodyRead = Head.takeBody().size();
            At = Step::Body;
        }
        const auto length = Head.contentLength();
        // A Content-Length of 0 ends the probe right after the head. Without a length, reading
        // goes on to the cap or the close.
        if (BodyRead >= kMaxBodyBytes || (length && BodyRead >= *length)) {
            end();
            return;
        }
    }
}

// A good head gives the verdict but does not end the probe, so the body can still be read; a bad
// one ends it at once.
void HttpProbe::judgeHead() {
    if (Head.state() == HttpResponseHead::State::Bad) {
        fail(T::HttpGarbled.arg(Target.peer(), Head.problem()), T::kKindReply, address());
        end();
        return;
    }
    const int status = Head.status();
    if (status >= Target.statusLow && status <= Target.statusHigh)
        reply(address(), FirstByteUs);
    else
        fail(T::HttpStatus.arg(status).arg(Target.shownUrl()), T::kKindHttp, address());
}

// In the body the verdict is already out and a close is a normal end. In Head some bytes came but
// no whole head; in the earlier steps the peer closed without answering.
void HttpProbe::closedByPeer() {
    if (At == Step::Body) {
        end();
        return;
    }
    if (At == Step::Head)
        fail(T::HttpGarbled.arg(Target.peer(), T::NoStatusLine), T::kKindReply, address());
    else
        fail(T::ClosedEarly.arg(Target.peer()), T::kKindClosed);
    end();
}

void HttpProbe::failed(QAbstractSocket::SocketError error) {
    if (!Socket)
        return;
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        closedByPeer();
        return;
    case QAbstractSocket::ConnectionRefusedError:
        fail(T::ConnectionRefused.arg(Target.peer()), T::kKindRefused);
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        // sslErrors has already stored the certificate's fault, which says more than the socket's
        // general text.
        fail(T::TlsRefused.arg(Target.peer(), CertificateProblem.isEmpty()
                                                  ? PeerText::oneLine(Socket->errorString(), 200)
                                                  : CertificateProblem),
             T::kKindTls);
        break;
    default:
        // The status was judged before the body, so an error here just ends the reading.
        if (At == Step::Body) {
            end();
            return;
        }
        fail(T::ConnectFailed.arg(Target.peer(), PeerText::oneLine(Socket->errorString(), 200)),
             At == Step::Handshaking ? T::kKindTls : T::kKindConnect);
        break;
    }
    end();
}

void HttpProbe::close() {
    dropSocketLater(Socket, this);
}

QString HttpProbe::waitingFor(int ms) const {
    // Asking means that the request is out and no byte has come back; from Head on, the wait is
    // for the rest of the answer.
    switch (At) {
    case Step::Connecting:
        return T::NoConnection.arg(Target.peer(), duration(ms));
    case Step::Handshaking:
        return T::NoHandshake.arg(Target.peer(), duration(ms));
    case Step::Asking:
        return T::NoFirstByte.arg(Target.peer(), duration(ms));
    case Step::Head:
    case Step::Body:
        break;
    }
    return T::NoWholeHead.arg(Target.peer(), duration(ms));
}
