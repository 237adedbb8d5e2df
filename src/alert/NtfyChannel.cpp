#include "alert/NtfyChannel.h"

NtfyChannel::NtfyChannel(QUrl topic, QString token, QString priority, QObject* parent)
    : HttpChannel(parent), FTopic(std::move(topic)), FToken(std::move(token)),
      FPriority(std::move(priority)) {
    secrets().add(FToken);
    // The topic is the address shown; only a login in the URL is secret.
    secrets().addUserInfo(FTopic);
}

QString NtfyChannel::name() const {
    return QStringLiteral("ntfy");
}

QStringList NtfyChannel::recipients() const {
    // The topic URL is the address (without any user part); the token is not shown.
    return {FTopic.adjusted(QUrl::RemoveUserInfo).toString()};
}

// The recipient is ignored, since the topic is already part of the URL. An empty priority or token
// leaves its header out altogether, rather than sending it without a value.
HttpChannel::Post NtfyChannel::build(const AlertMessage& message, const QString&) const {
    Post p;
    p.url = FTopic;
    p.header("Content-Type", "text/plain; charset=utf-8");
    p.header("Title", message.title.toUtf8());
    if (!FPriority.isEmpty())
        p.header("Priority", FPriority.toLatin1());
    if (!FToken.isEmpty())
        p.header("Authorization", "Bearer " + FToken.toUtf8());
    p.body = message.text.toUtf8();
    return p;
}
