#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class ConfFile;

// The [ntfy], [webhook] and [telegram] sections of Netvigil.conf. Each channel is off until
// its keys are set (ntfy: url; webhook: url; telegram: token and chat_id).
struct PushSettings {
    enum class WebhookFormat { Json, Slack };

    QUrl ntfyUrl;
    QString ntfyToken; // sent as Bearer; only over https
    QString ntfyPriority;
    QString ntfyCaFile;

    QUrl webhookUrl;
    WebhookFormat webhookFormat = WebhookFormat::Json;
    QString webhookCaFile;

    QString telegramToken;
    QString telegramChatId;
    QUrl telegramApi;
    QString telegramCaFile;

    int timeoutSeconds = 30; // bound of one post, answer included

    bool ntfyOn() const { return ntfyUrl.isValid() && !ntfyUrl.isEmpty(); }
    bool webhookOn() const { return webhookUrl.isValid() && !webhookUrl.isEmpty(); }
    bool telegramOn() const { return !telegramToken.isEmpty() && !telegramChatId.isEmpty(); }

    // A value that does not parse leaves its channel off (or its default) and appends a line
    // to problems.
    static PushSettings read(const ConfFile& conf, QStringList* problems);
    void write(ConfFile& conf) const;

    bool operator==(const PushSettings&) const = default;
};
