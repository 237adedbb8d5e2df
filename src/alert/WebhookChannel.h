#pragma once

#include "alert/HttpChannel.h"
#include "alert/PushSettings.h"

// A chat or automation webhook: a POST of a JSON object (text, host, state, since,
// down_seconds), or the {"text": ...} body that Slack, Mattermost and Rocket.Chat incoming
// webhooks take.
class WebhookChannel : public HttpChannel {
    Q_OBJECT

public:
    WebhookChannel(QUrl url, PushSettings::WebhookFormat format, QObject* parent = nullptr);

    QString name() const override;
    // Only scheme, host and port: a webhook's path is usually its secret.
    QStringList recipients() const override;

    static QByteArray body(const AlertMessage& message, PushSettings::WebhookFormat format);

protected:
    Post build(const AlertMessage& message, const QString& recipient) const override;

private:
    QUrl FUrl;
    PushSettings::WebhookFormat FFormat;
};
