#pragma once

#include "alert/HttpChannel.h"

// The Telegram Bot API: POST {api}/bot{token}/sendMessage with chat_id and text. The token
// is in the URL's path, so neither the URL nor anything Qt says about it is ever shown.
class TelegramChannel : public HttpChannel {
    Q_OBJECT

public:
    TelegramChannel(QUrl api, QString token, QString chatId, QObject* parent = nullptr);

    QString name() const override;
    QStringList recipients() const override;

protected:
    Post build(const AlertMessage& message, const QString& recipient) const override;
    // The API answers {"ok": true, ...}; a refusal carries a description.
    QString judge(int status, const QByteArray& reason, const QByteArray& body) const override;
    // Flood control answers 429 with {"parameters": {"retry_after": <seconds>}}.
    qint64 retryAfterMs(int status, const QByteArray& retryAfter,
                        const QByteArray& body) const override;

private:
    QUrl FApi;
    QString FToken;
    QString FChatId;
};
