/*
 * Converts the push channels' settings from and to configuration keys, checking them on the way
 * in. A value that fails is reported and left empty or at its default, so reading always yields a
 * usable set. Some checks depend on others: the ntfy token decides which URLs are allowed, and the
 * Telegram address decides whether its token is kept. Writing removes keys that are empty or
 * default, which reading then turns back into the same defaults.
 */
#include "alert/PushSettings.h"

#include "alert/AlertTexts.h"
#include "settings/ConfFile.h"

using namespace AlertKeys;

namespace {

QString Key(const char* key) {
    return QString::fromLatin1(key);
}

// An http(s) URL, or an empty one for none; https only where a secret goes with it.
QUrl ReadUrl(const ConfFile& conf, const char* key, bool httpsOnly, QStringList* problems) {
    const QString text = conf.value(Key(key)).trimmed();
    if (text.isEmpty())
        return {};
    // Strict mode refuses malformed text instead of repairing it, so a typing error is reported
    // and not turned into another address.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool ok =
        url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("https") || (!httpsOnly && scheme == QLatin1String("http")));
    if (!ok) {
        // The value may hold a secret: only its start is shown.
        ConfFile::complain(problems, key, text.left(16), httpsOnly ? kHttpsForm : kUrlForm);
        return {};
    }
    return url;
}

// Takes 1 to 5 or one of the names: "5" and "urgent" pass, "6" fails both tests. The names are
// compared in lower case, so the caller must lower the text first.
bool ValidPriority(const QString& p) {
    static const QStringList names{QStringLiteral("min"),     QStringLiteral("low"),
                                   QStringLiteral("default"), QStringLiteral("high"),
                                   QStringLiteral("max"),     QStringLiteral("urgent")};
    bool number = false;
    const int n = p.toInt(&number);
    return (number && n >= 1 && n <= 5) || names.contains(p);
}

} // namespace

PushSettings PushSettings::read(const ConfFile& conf, QStringList* problems) {
    PushSettings s;
    s.ntfyToken = conf.value(Key(kNtfyToken)).trimmed();
    s.ntfyUrl = ReadUrl(conf, kNtfyUrl, !s.ntfyToken.isEmpty(), problems);
    const QString priority = conf.value(Key(kNtfyPriority)).trimmed().toLower();
    if (priority.isEmpty() || ValidPriority(priority))
        s.ntfyPriority = priority;
    else
        ConfFile::complain(problems, kNtfyPriority, priority, kPriorityChoices);
    s.ntfyCaFile = conf.value(Key(kNtfyCaFile)).trimmed();

    s.webhookUrl = ReadUrl(conf, kWebhookUrl, false, problems);
    // A missing or empty format keeps the default without a complaint; only an unknown word is
    // reported, and it keeps the default too.
    if (conf.contains(Key(kWebhookFormat))) {
        const QString f = conf.value(Key(kWebhookFormat)).trimmed().toLower();
        if (f == QLatin1String(kFormatSlack))
            s.webhookFormat = WebhookFormat::Slack;
        else if (!f.isEmpty() && f != QLatin1String(kFormatJson))
            ConfFile::complain(problems, kWebhookFormat, f, kFormatChoices);
    }
    s.webhookCaFile = conf.value(Key(kWebhookCaFile)).trimmed();

    s.telegramToken = conf.value(Key(kTelegramToken)).trimmed();
    s.telegramChatId = conf.value(Key(kTelegramChatId)).trimmed();
    // An absent address means the standard one, while a wrong one is reported and comes back
    // empty. It is not replaced by the standard address, so the token does not go to a server the
    // user did not choose.
    s.telegramApi = conf.value(Key(kTelegramApi)).trimmed().isEmpty()
                        ? QUrl(QString::fromLatin1(kTelegramDefaultApi))
                        : ReadUrl(conf, kTelegramApi, true, problems);
    if (!s.telegramApi.isValid() || s.telegramApi.isEmpty())
        s.telegramToken.clear(); // a bad api address leaves the channel off
    s.telegramCaFile = conf.value(Key(kTelegramCaFile)).trimmed();

    // The lower limit of 1 keeps out a timeout of zero.
    s.timeoutSeconds =
        conf.intValue(Key(kPushTimeout), kDefaultPushTimeout, 1, kMaxPushTimeout, problems);
    return s;
}

void PushSettings::write(ConfFile& conf) const {
    // Unset keys stay unset: a file without channels keeps no empty sections.
    const auto put = [&conf](const char* key, const QString& value) {
        // An empty value removes the key, so writing over an older configuration also clears what
        // has since been switched off.
        if (value.isEmpty())
            conf.remove(Key(key));
        else
            conf.setValue(Key(key), value);
    };
    put(kNtfyUrl, ntfyUrl.toString());
    put(kNtfyToken, ntfyToken);
    put(kNtfyPriority, ntfyPriority);
    put(kNtfyCaFile, ntfyCaFile);
    put(kWebhookUrl, webhookUrl.toString());
    // JSON is written as an empty value, which removes the key; read gives the default for a
    // missing one.
    put(kWebhookFormat,
        webhookFormat == WebhookFormat::Slack ? QString::fromLatin1(kFormatSlack) : QString());
    put(kWebhookCaFile, webhookCaFile);
    put(kTelegramToken, telegramToken);
    put(kTelegramChatId, telegramChatId);
    const QString api = telegramApi.toString();
    // The standard address is left out in the same way, and read fills it in again when the key is
    // absent.
    put(kTelegramApi, api == QLatin1String(kTelegramDefaultApi) ? QString() : api);
    put(kTelegramCaFile, telegramCaFile);
    put(kPushTimeout,
        timeoutSeconds == kDefaultPushTimeout ? QString() : QString::number(timeoutSeconds));
}
