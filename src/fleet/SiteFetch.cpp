/*
 * Performs one HTTP GET of a site's status, over TCP or TLS, and reports it through a single
 * finished signal. start() connects, connected() sends the request, readable() collects and checks
 * the answer, and ended() handles the close; success goes through deliver(), problems through
 * fail(), and both meet in finish(). Phase bounds first the connection and then the wait for the
 * first byte, while Whole bounds the entire fetch. Once Done is set, later events change nothing.
 */
#include "fleet/SiteFetch.h"

#include "fleet/FleetReadTexts.h"
#include "platform/CertificateReason.h"
#include "platform/PeerText.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace T = FleetReadTexts;

namespace {

// Rounded up: 1500 ms gives 2499 / 1000 = 2, and even 1 ms shows as 1, not 0.
QString seconds(int ms) {
    return QString::number((ms + 999) / 1000);
}

} // namespace

SiteFetch::SiteFetch(const SiteAddress& site, const QList<QSslCertificate>& extraAuthorities,
                     const FetchLimits& limits, QObject* parent)
    : QObject(parent), Site(site), Extra(extraAuthorities), Limits(limits) {
    Phase.setSingleShot(true);
    Whole.setSingleShot(true);
    connect(&Whole, &QTimer::timeout, this,
            [this] { fail(QString::fromLatin1(T::kTooSlow).arg(seconds(Limits.WholeMs))); });
}

// The socket is a child and is destroyed after this body; with its signals cut, closing it cannot
// call back into a fetch that is going away.
SiteFetch::~SiteFetch() {
    if (Socket)
        Socket->disconnect(this);
}

void SiteFetch::start() {
    Whole.start(Limits.WholeMs);
    if (Site.Tls && !QSslSocket::supportsSsl()) {
        // Queued, so finished is not emitted from inside start(), before the caller has control
        // again.
        QMetaObject::invokeMethod(
            this, [this] { fail(QString::fromLatin1(T::kNoTls)); }, Qt::QueuedConnection);
        return;
    }
    QSslSocket* tls = Site.Tls ? new QSslSocket(this) : nullptr;
    Socket = tls ? tls : new QTcpSocket(this);
    Socket->setReadBufferSize(64 * 1024); // the rest waits in the kernel until taken
    connect(Socket, &QTcpSocket::readyRead, this, &SiteFetch::readable);
    connect(Socket, &QTcpSocket::disconnected, this, &SiteFetch::ended);
    connect(Socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A close by the peer is no failure yet: it is the normal end of an answer without a
        // length, and ended() judges whether enough came.
        if (e == QAbstractSocket::RemoteHostClosedError)
            return ended();
        const QString why =
            !CertificateProblem.isEmpty() ? CertificateProblem : Socket->errorString();
        fail(PeerText::oneLine(why, 200));
    });
    // Phase is used twice, so the old timeout handler is removed before the next is connected;
    // otherwise one timeout would run both.
    Phase.disconnect();
    connect(&Phase, &QTimer::timeout, this,
            [this] { fail(QString::fromLatin1(T::kNoConnection).arg(seconds(Limits.ConnectMs))); });
    Phase.start(Limits.ConnectMs);
    if (!tls) {
        connect(Socket, &QTcpSocket::connected, this, &SiteFetch::connected);
        Socket->connectToHost(Site.Host, Site.Port);
        return;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to the default authorities, not put in their place.
    if (!Extra.isEmpty())
        conf.addCaCertificates(Extra);
    tls->setSslConfiguration(conf);
    // For TLS the request waits for the finished handshake, not just the TCP connection, so
    // ConnectMs covers both.
    connect(tls, &QSslSocket::encrypted, this, &SiteFetch::connected);
    connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Not ignored: the handshake fails, and this is why.
        CertificateProblem = CertificateReason::of(errors);
    });
    tls->connectToHostEncrypted(Site.Host, Site.Port);
}

void SiteFetch::connected() {
    const QByteArray host = Site.name().toUtf8();
    // Connection: close asks the server to end the connection after its answer, which marks the
    // end of a body that is chunked or has no length.
    Socket->write(QByteArray("GET ") + T::kStatusPath + " HTTP/1.1\r\nHost: " + host +
                  "\r\nUser-Agent: " + T::kUserAgent +
                  "\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
    Phase.disconnect();
    connect(&Phase, &QTimer::timeout, this,
            [this] { fail(QString::fromLatin1(T::kNoAnswer).arg(seconds(Limits.FirstByteMs))); });
    Phase.start(Limits.FirstByteMs);
}

void SiteFetch::readable() {
    if (Done)
        return;
    // The first bytes end the phase limit; from here only Whole bounds a slow answer.
    Phase.stop();
    const qsizetype cap = Limits.MaxHeadBytes + Limits.MaxBodyBytes;
    // Asks for one byte more than allowed, so an answer of exactly cap bytes passes and a longer
    // one is noticed without being stored whole.
    Answer += Socket->read(cap + 1 - Answer.size());
    if (Answer.size() > cap)
        return fail(QString::fromLatin1(T::kTooLarge).arg(Limits.MaxBodyBytes / 1024));
    // The head is parsed once, when its blank line has come; until then each call only adds bytes
    // and checks the head limit.
    if (HeadEnd < 0) {
        const qsizetype blank = Answer.indexOf("\r\n\r\n");
        if (blank < 0) {
            if (Answer.size() > Limits.MaxHeadBytes)
                fail(QString::fromLatin1(T::kTooLarge).arg(Limits.MaxBodyBytes / 1024));
            return;
        }
        HeadEnd = blank + 4;
        const QList<QByteArray> lines = Answer.left(blank).split('\n');
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool ok = false;
        if (statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/1."))
            Status = statusLine[1].toInt(&ok);
        if (!ok)
            return fail(QString::fromLatin1(T::kBadHead));
        // Any other status ends the fetch, redirects included; they are not followed.
        if (Status != 200)
            return fail(QString::fromLatin1(T::kHttpStatus).arg(Status));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            // -2 marks a length that is negative or not a number; it is refused after the loop.
            // When the header is repeated, the last value stands.
            if (name == "content-length")
                ContentLength = value.toLongLong(&ok) >= 0 && ok ? value.toLongLong() : -2;
            else if (name == "transfer-encoding")
                Chunked = value.toLower().contains("chunked");
        }
        if (ContentLength == -2)
            return fail(QString::fromLatin1(T::kBadHead));
        if (ContentLength > Limits.MaxBodyBytes)
            return fail(QString::fromLatin1(T::kTooLarge).arg(Limits.MaxBodyBytes / 1024));
    }
    // A known length lets the body be delivered before the server closes; other bodies wait for
    // ended().
    if (!Chunked && ContentLength >= 0 && Answer.size() - HeadEnd >= ContentLength)
        deliver();
}

// May run twice for one close, from the error and from disconnected; Done stops the second run.
// Bytes still in the socket are taken first, as they may complete the answer or bring their own
// failure.
void SiteFetch::ended() {
    if (Done)
        return;
    if (Socket->bytesAvailable() > 0)
        readable();
    if (Done)
        return;
    if (HeadEnd < 0)
        return fail(QString::fromLatin1(T::kCutShort));
    if (!Chunked && ContentLength >= 0 && Answer.size() - HeadEnd < ContentLength)
        return fail(QString::fromLatin1(T::kCutShort));
    deliver();
}

void SiteFetch::deliver() {
    QByteArray body = Answer.mid(HeadEnd);
    // Bytes beyond the stated length are not part of the body.
    if (!Chunked && ContentLength >= 0)
        body.truncate(ContentLength);
    if (Chunked) {
        const std::optional<QByteArray> plain = unchunk(body);
        if (!plain)
            return fail(QString::fromLatin1(T::kBadChunks));
        body = *plain;
    }
    finish(true, body, {});
}

// Joins the chunks of a complete body; nullopt when one is malformed or cut short. For 5, hello,
// 0, each followed by CRLF, the first size line ends at 1, the data starts at 3, the next size
// line at 3 + 5 + 2 = 10, and size 0 returns hello.
std::optional<QByteArray> SiteFetch::unchunk(const QByteArray& chunked) {
    QByteArray out;
    qsizetype at = 0;
    for (;;) {
        const qsizetype eol = chunked.indexOf("\r\n", at);
        if (eol < 0)
            return std::nullopt;
        bool ok = false;
        const QByteArray sizeText = chunked.mid(at, eol - at).split(';').first().trimmed();
        const qint64 size = sizeText.toLongLong(&ok, 16);
        // At most 8 hex digits keep the size within 32 bits, so size + 2 below cannot overflow.
        if (!ok || size < 0 || sizeText.size() > 8)
            return std::nullopt;
        at = eol + 2;
        if (size == 0)
            return out;
        if (chunked.size() - at < size + 2)
            return std::nullopt;
        out += chunked.mid(at, size);
        at += size + 2;
    }
}

void SiteFetch::fail(const QString& problem) {
    finish(false, {}, problem);
}

// The one way out, so finished is emitted at most once. Signals are cut before abort(), which
// would otherwise report the close back here, and the emit comes last because the receiver may let
// go of this object.
void SiteFetch::finish(bool ok, const QByteArray& body, const QString& problem) {
    if (Done)
        return;
    Done = true;
    Phase.stop();
    Whole.stop();
    Answer.clear();
    if (Socket) {
        Socket->disconnect(this);
        Socket->abort();
    }
    emit finished(ok, body, problem);
}
