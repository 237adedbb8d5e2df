/*
 * Posts an alert to a web service and turns the outcome into a finished signal with a scrubbed
 * reason and a failure kind. send() takes the request from the subclass's build(), starts it and
 * keeps an Attempt for the reply in FAttempts. The reply's signals and a timer fill that Attempt;
 * done() takes it out, lets judge() decide on the answer and emits the verdict. Whoever ends a
 * post early writes the failure first and then aborts the reply, which leads to done(). Setup
 * errors go through fail() instead, and abort() drops the posts in flight without a signal.
 */
#include "alert/HttpChannel.h"

#include "alert/AlertTexts.h"
#include "platform/CertificateReason.h"
#include "platform/Clock.h"
#include "platform/FailureKinds.h"
#include "platform/PeerText.h"
#include "smtp/SmtpSessionTexts.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace {

QString txt(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

// One post in flight, allocated by send() and held in FAttempts until done() or abort() deletes
// it.
struct HttpChannel::Attempt {
    QString recipient;
    QString host; // host:port, for the reasons
    QByteArray body;
    QString failure; // set when we end it (timeout, too long, certificate)
    QString kind;
};

HttpChannel::HttpChannel(QObject* parent) : AlertChannel(parent) {
    FNam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpChannel::~HttpChannel() {
    abort();
}

QString HttpChannel::origin(const QUrl& url) {
    return url
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                  QUrl::RemoveFragment)
        .toString();
}

QString HttpChannel::statusText(int status, const QByteArray& reason) const {
    // Latin-1 gives every byte a character, so no reason phrase fails to decode. Secrets are
    // masked before the cut at 200, because one cut in two might no longer match.
    const QString words = PeerText::oneLine(scrubbed(QString::fromLatin1(reason)), 200);
    return QStringLiteral("HTTP %1").arg(status) +
           (words.isEmpty() ? QString() : QLatin1Char(' ') + words);
}

// Any 2xx counts as delivered: 204 passes, while 302, which is not followed, becomes a failure.
// The body is ignored here; a subclass can override this to look into it.
QString HttpChannel::judge(int status, const QByteArray& reason, const QByteArray&) const {
    return status >= 200 && status < 300 ? QString() : statusText(status, reason);
}

qint64 HttpChannel::retryAfterMs(int status, const QByteArray& retryAfter,
                                 const QByteArray&) const {
    constexpr int kTooManyRequests = 429, kUnavailable = 503;
    if (status != kTooManyRequests && status != kUnavailable)
        return 0;
    const QByteArray value = retryAfter.trimmed().left(64);
    bool isNumber = false;
    // At most nine characters keep the product with 1000 far inside 64 bits: "120" gives 120000
    // ms. A longer number leaves isNumber false, is no date either and ends as 0.
    const qint64 seconds = value.size() <= 9 ? value.toLongLong(&isNumber) : -1;
    qint64 ms = 0;
    if (isNumber && seconds > 0) {
        ms = seconds * 1000;
    } else if (!isNumber) {
        // RFC 9110's IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT": RFC 2822 with its zone as
        // a number.
        QString date = QString::fromLatin1(value);
        // Only the three letters are dropped; the space before them stays and separates the
        // numeric zone.
        if (date.endsWith(QLatin1String(" GMT")))
            date = date.chopped(3) + QLatin1String("+0000");
        const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
        if (at.isValid())
            ms = Clock::current().now().msecsTo(at);
    }
    // A date already past gives a negative wait and becomes 0; "7200" asks for two hours and is
    // cut to 3600000 ms.
    return qBound<qint64>(0, ms, kMaxRetryAfterMs);
}

void HttpChannel::fail(const QString& recipient, const QString& reason, const QString& kind) {
    // Never from inside send(): the policy hears of it through the event loop.
    QTimer::singleShot(0, this, [this, recipient, reason = scrubbed(reason), kind] {
        emit finished(recipient, false, reason, kind);
    });
}

void HttpChannel::send(const AlertMessage& message, const QString& recipient) {
    const Post post = build(message, recipient);
    QNetworkRequest request(post.url);
    for (const auto& [name, value] : post.headers)
        request.setRawHeader(name, value);
    // Keeps the post on HTTP/1.1; an HTTP/2 answer has no reason phrase for statusText() to quote.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (post.url.scheme() == QLatin1String("https")) {
        if (!QSslSocket::supportsSsl()) {
            fail(recipient, txt(SmtpSessionTexts::kNoTlsSupport), txt(FailureKinds::kTls));
            return;
        }
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!FTls.caFile.isEmpty()) {
            const QList<QSslCertificate> extra = QSslCertificate::fromPath(
                FTls.caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
            // A caFile that yields no certificate fails the send instead of going on with the
            // system's authorities alone. The file is read on each https send, so a changed one
            // counts from the next message.
            if (extra.isEmpty()) {
                fail(recipient, txt(SmtpSessionTexts::kCaFileUnreadable) + FTls.caFile,
                     txt(FailureKinds::kTls));
                return;
            }
            conf.addCaCertificates(extra);
        }
        request.setSslConfiguration(conf);
    }

    QNetworkReply* reply = FNam.post(request, post.body);
    auto* a = new Attempt;
    a->recipient = recipient;
    // port() returns its argument when the URL names no port, so the reasons show 443 or 80 then.
    a->host =
        post.url.host() + QLatin1Char(':') +
        QString::number(post.url.port(post.url.scheme() == QLatin1String("https") ? 443 : 80));
    FAttempts.insert(reply, a);

    connect(reply, &QNetworkReply::sslErrors, this, [a](const QList<QSslError>& errors) {
        // Not ignored: the handshake fails, and this is why.
        if (a->failure.isEmpty()) {
            a->failure = CertificateReason::of(errors);
            a->kind = txt(FailureKinds::kTls);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, a] {
        // One byte past the limit is enough to tell a longer answer from one of exactly 64 KiB,
        // and it bounds what is kept in memory.
        a->body += reply->read(kMaxReplyBytes + 1 - a->body.size());
        if (a->body.size() > kMaxReplyBytes) {
            // Set before abort(), which may emit finished at once: done() then reads the failure
            // and deletes the Attempt, so nothing here may use it afterwards.
            a->failure =
                QStringLiteral("the answer is longer than %1 KiB").arg(kMaxReplyBytes / 1024);
            a->kind = txt(FailureKinds::kReply);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { done(reply); });
    // Bound to the reply: gone with it when the answer comes first.
    QTimer::singleShot(FTimeoutMs, reply, [this, reply] {
        Attempt* a = FAttempts.value(reply);
        if (!a)
            return;
        // The limit is rounded up to whole seconds, so 1500 ms reads as 2 s.
        a->failure = QStringLiteral("no answer from %1 within %2 s")
                         .arg(a->host)
                         .arg((FTimeoutMs + 999) / 1000);
        a->kind = txt(FailureKinds::kTimeout);
        reply->abort();
    });
}

QString HttpChannel::networkFailureKind(int error) {
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return txt(FailureKinds::kLookup);
    case QNetworkReply::RemoteHostClosedError:
        return txt(FailureKinds::kClosed);
    case QNetworkReply::SslHandshakeFailedError:
        return txt(FailureKinds::kTls);
    default:
        return txt(FailureKinds::kConnect);
    }
}

void HttpChannel::done(QNetworkReply* reply) {
    // take() lets only the first call for a reply act; a later one finds nothing and returns.
    Attempt* a = FAttempts.take(reply);
    if (!a)
        return;
    reply->deleteLater();
    // Bytes still waiting in the reply are collected now, as judge() and retryAfterMs() get the
    // body from here.
    if (a->failure.isEmpty() && a->body.size() <= kMaxReplyBytes)
        a->body += reply->read(kMaxReplyBytes + 1 - a->body.size());

    QString failure = a->failure;
    QString kind = a->kind;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    qint64 waitMs = 0;
    // The status is looked at before reply->error(), because Qt reports a 404 or 500 as an error
    // too. A failure set earlier skips both branches and keeps its own kind.
    if (failure.isEmpty() && status.isValid()) {
        failure = judge(status.toInt(),
                        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(),
                        a->body);
        if (!failure.isEmpty()) {
            kind = txt(FailureKinds::kHttp);
            waitMs = retryAfterMs(status.toInt(), reply->rawHeader("Retry-After"), a->body);
        }
    } else if (failure.isEmpty()) {
        // Qt's own error texts name the URL (and so a token): ours name the host only.
        switch (reply->error()) {
        case QNetworkReply::ConnectionRefusedError:
            failure = QStringLiteral("connection refused by %1").arg(a->host);
            break;
        case QNetworkReply::HostNotFoundError:
            failure = QStringLiteral("host not found: %1").arg(a->host);
            break;
        case QNetworkReply::RemoteHostClosedError:
            failure = QStringLiteral("%1 closed the connection without an answer").arg(a->host);
            break;
        case QNetworkReply::SslHandshakeFailedError:
            failure = QStringLiteral("TLS handshake with %1 failed").arg(a->host);
            break;
        default:
            failure =
                QStringLiteral("network error with %1: %2")
                    .arg(a->host, QString::fromLatin1(
                                      QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(
                                          reply->error())));
            break;
        }
        kind = networkFailureKind(reply->error());
    }
    // The recipient is copied and the Attempt deleted before any signal goes out, since a slot may
    // call back into this channel.
    const QString recipient = a->recipient;
    delete a;
    // The wait is announced before the failure, so a listener already knows it when finished
    // arrives.
    if (waitMs > 0)
        emit retryNotBefore(recipient, waitMs);
    emit finished(recipient, failure.isEmpty(), scrubbed(failure),
                  failure.isEmpty() ? QString() : kind);
}

void HttpChannel::abort() {
    // The map is emptied and each reply disconnected before its abort(); otherwise the handlers
    // would run during it and work on Attempts that this loop deletes.
    const auto attempts = std::exchange(FAttempts, {});
    for (auto it = attempts.cbegin(); it != attempts.cend(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        delete it.value();
    }
}
