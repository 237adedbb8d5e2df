#include "alert/TelegramChannel.h"

#include "platform/PeerText.h"

#include <QJsonDocument>
#include <QJsonObject>

TelegramChannel::TelegramChannel(QUrl api, QString token, QString chatId, QObject* parent)
    : HttpChannel(parent), FApi(std::move(api)), FToken(std::move(token)),
      FChatId(std::move(chatId)) {
    secrets().add(FToken);
    secrets().add(QString::fromLatin1(QUrl::toPercentEncoding(FToken)));
    secrets().addUserInfo(FApi);
}

QString TelegramChannel::name() const {
    return QStringLiteral("telegram");
}

QStringList TelegramChannel::recipients() const {
    return {QStringLiteral("chat ") + FChatId};
}

HttpChannel::Post TelegramChannel::build(const AlertMessage& message, const QString&) const {
    Post p;
    p.url = FApi;
    // One trailing slash is dropped, so an API path of "/" and an empty one both give
    // "/bot<token>/sendMessage".
    QString path = FApi.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    p.url.setPath(path + QStringLiteral("/bot") + FToken + QStringLiteral("/sendMessage"));
    p.header("Content-Type", "application/json");
    QJsonObject o;
    o.insert(QStringLiteral("chat_id"), FChatId);
    o.insert(QStringLiteral("text"), message.text);
    p.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return p;
}

QString TelegramChannel::judge(int status, const QByteArray& reason, const QByteArray& body) const {
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    if (status >= 200 && status < 300 && o.value(QStringLiteral("ok")).toBool())
        return {};
    QString text = statusText(status, reason);
    const QString description = o.value(QStringLiteral("description")).toString();
    if (!description.isEmpty())
        text += QStringLiteral(": ") + description;
    // A service may echo the request: the token never goes further than here.
    return PeerText::oneLine(scrubbed(text), 300);
}

qint64 TelegramChannel::retryAfterMs(int status, const QByteArray& retryAfter,
                                     const QByteArray& body) const {
    const QJsonValue seconds = QJsonDocument::fromJson(body)
                                   .object()
                                   .value(QStringLiteral("parameters"))
                                   .toObject()
                                   .value(QStringLiteral("retry_after"));
    if (seconds.isDouble() && seconds.toDouble() > 0)
        return qMin<qint64>(qint64(seconds.toDouble() * 1000), kMaxRetryAfterMs);
    return HttpChannel::retryAfterMs(status, retryAfter, body);
}
