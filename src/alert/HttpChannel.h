#pragma once

#include "alert/AlertChannel.h"
#include "platform/FailureKinds.h"
#include "smtp/SecretScrubber.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QUrl>

class QNetworkReply;
class QTimer;

// A channel that posts each message to a web service (ntfy, a webhook, the Telegram Bot API).
// Certificates are checked against the system's authorities plus caFile and the host name, as
// the mail client does; each post is bounded in time (timeoutMs, the answer included) and in
// the size of the answer. Redirects are not followed. Reasons never carry the URL, which may
// hold a secret (the Telegram token is in its path), and every secret the channel sends is
// masked in them, as a server may repeat the request in its refusal.
class HttpChannel : public AlertChannel {
    Q_OBJECT

public:
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;
    // A peer's "try again later" is taken up to this far ahead.
    static constexpr qint64 kMaxRetryAfterMs = 3600 * 1000;

    struct Tls {
        QString caFile; // PEM of extra trusted authorities; empty for none
    };
    explicit HttpChannel(QObject* parent = nullptr);
    ~HttpChannel() override;

    void setTls(Tls tls) { FTls = std::move(tls); }
    void setTimeoutMs(int ms) { FTimeoutMs = ms; }

    void send(const AlertMessage& message, const QString& recipient) override;
    void abort() override;

    // The failure kind of a network error (QNetworkReply::NetworkError) without an answer.
    static QString networkFailureKind(int error);
    // Every kind a post's failure carries: these and networkFailureKind's.
    static constexpr std::array<std::string_view, 4> kFailureKinds{
        FailureKinds::kTls, FailureKinds::kReply, FailureKinds::kTimeout, FailureKinds::kHttp};

protected:
    struct Post {
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        void header(const QByteArray& name, const QByteArray& value) {
            headers.append(qMakePair(name, value));
        }
    };
    virtual Post build(const AlertMessage& message, const QString& recipient) const = 0;
    // The verdict on a complete answer: empty when the message went out, else why not.
    virtual QString judge(int status, const QByteArray& reason, const QByteArray& body) const;
    // How long the service asked us to wait after a refusal (ms; 0: it did not say): a 429 or
    // 503 with Retry-After in seconds or as an HTTP date. Bounded by kMaxRetryAfterMs.
    virtual qint64 retryAfterMs(int status, const QByteArray& retryAfter,
                                const QByteArray& body) const;

    // "HTTP 500 Internal Server Error" with the server's words made safe.
    QString statusText(int status, const QByteArray& reason) const;
    // The secrets this channel sends; masked in every reason before it is cut or shown.
    SecretScrubber& secrets() { return FSecrets; }
    QString scrubbed(const QString& peerText) const { return FSecrets.scrub(peerText); }
    // scheme://host[:port] of a URL: what may be shown of it.
    static QString origin(const QUrl& url);

private:
    struct Attempt;
    void done(QNetworkReply* reply);
    void fail(const QString& recipient, const QString& reason, const QString& kind);

    SecretScrubber FSecrets;
    QNetworkAccessManager FNam;
    Tls FTls;
    int FTimeoutMs = 30'000;
    QHash<QNetworkReply*, Attempt*> FAttempts;
};
