#include "alert/WebhookChannel.h"

#include <QJsonDocument>
#include <QJsonObject>

WebhookChannel::WebhookChannel(QUrl url, PushSettings::WebhookFormat format, QObject* parent)
    : HttpChannel(parent), FUrl(std::move(url)), FFormat(format) {
    secrets().addUrl(FUrl);
}

QString WebhookChannel::name() const {
    return QStringLiteral("webhook");
}

QStringList WebhookChannel::recipients() const {
    return {origin(FUrl)};
}

namespace {

// Slack reads "<...>" as a mention or link (<!channel> would notify everyone) and wants these
// three escaped; Mattermost and Rocket.Chat show the escapes as the characters.
QString SlackEscaped(QString text) {
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return text;
}

} // namespace

QByteArray WebhookChannel::body(const AlertMessage& message, PushSettings::WebhookFormat format) {
    QJsonObject o;
    o.insert(QStringLiteral("text"), format == PushSettings::WebhookFormat::Slack
                                         ? SlackEscaped(message.text)
                                         : message.text);
    if (format == PushSettings::WebhookFormat::Json) {
        const char* state = message.kind == AlertMessage::Kind::Up            ? "up"
                            : message.kind == AlertMessage::Kind::Test        ? "test"
                            : message.kind == AlertMessage::Kind::Degraded    ? "degraded"
                            : message.kind == AlertMessage::Kind::Healthy     ? "healthy"
                            : message.kind == AlertMessage::Kind::PathChanged ? "path_changed"
                                                                              : "down";
        o.insert(QStringLiteral("host"), message.host);
        o.insert(QStringLiteral("state"), QLatin1String(state));
        o.insert(QStringLiteral("since"),
                 message.since.isValid()
                     ? QJsonValue(message.since.toOffsetFromUtc(message.since.offsetFromUtc())
                                      .toString(Qt::ISODate))
                     : QJsonValue());
        o.insert(QStringLiteral("down_seconds"), double(message.downSeconds));
        if (!message.pathForms.isEmpty())
            o.insert(QStringLiteral("path"), message.pathForms.first());
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

HttpChannel::Post WebhookChannel::build(const AlertMessage& message, const QString&) const {
    Post p;
    p.url = FUrl;
    p.header("Content-Type", "application/json");
    p.body = body(message, FFormat);
    return p;
}
