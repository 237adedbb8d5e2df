/*
 * Replaces a policy's push channels by those the settings turn on. Each one is created, given its
 * TLS file and timeout, and only then handed to the policy. The apply function reads the settings
 * from the configuration first and sets the repeat interval as well.
 */
#include "alert/PushChannels.h"

#include "alert/AlertPolicy.h"
#include "alert/AlertSettings.h"
#include "alert/NtfyChannel.h"
#include "alert/TelegramChannel.h"
#include "alert/WebhookChannel.h"

namespace {

// The wait is set in seconds but the channel takes milliseconds: 10 becomes 10000.
void configure(HttpChannel* channel, const QString& caFile, const PushSettings& s) {
    channel->setTls({caFile});
    channel->setTimeoutMs(s.timeoutSeconds * 1000);
}

} // namespace

void PushChannels::install(AlertPolicy& policy, const PushSettings& s) {
    // All three go first, whether on or off, so a channel switched off disappears and one still on
    // is not there twice. The names must equal what each channel's name() returns, as "ntfy" does
    // for NtfyChannel.
    for (const char* name : {"ntfy", "webhook", "telegram"})
        policy.removeChannel(QString::fromLatin1(name));
    if (s.ntfyOn()) {
        auto* c = new NtfyChannel(s.ntfyUrl, s.ntfyToken, s.ntfyPriority);
        configure(c, s.ntfyCaFile, s);
        policy.addChannel(c);
    }
    if (s.webhookOn()) {
        auto* c = new WebhookChannel(s.webhookUrl, s.webhookFormat);
        configure(c, s.webhookCaFile, s);
        policy.addChannel(c);
    }
    if (s.telegramOn()) {
        auto* c = new TelegramChannel(s.telegramApi, s.telegramToken, s.telegramChatId);
        configure(c, s.telegramCaFile, s);
        policy.addChannel(c);
    }
}

void PushChannels::apply(AlertPolicy& policy, const ConfFile& conf, QStringList* problems) {
    install(policy, PushSettings::read(conf, problems));
    // The mail's reading of [alerts] says what is wrong with it; this one only takes the value.
    policy.setRepeatMinutes(AlertSettings::read(conf, nullptr).repeatMinutes);
}
