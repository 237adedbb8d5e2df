/*
 * Reads the push channels' keys from a ConfFile into a PushSettings, checking addresses and
 * tokens, and writes them back. In read(), ReadUrl and ReadToken return an empty value for a
 * refused one, and ChannelOff reports it if the caller gave a list; the empty value is what keeps
 * the channel off. write() removes keys that are empty or at their default, which read() fills in
 * again. CA file names and the chat id are only trimmed.
 */
#include "alert/PushSettings.h"

#include "alert/AlertTexts.h"
#include "settings/ConfFile.h"

#include <algorithm>

using namespace AlertKeys;

namespace {

QString Key(const char* key) {
    return QString::fromLatin1(key);
}

// Beyond ASCII this also catches the C1 controls, the no-break space and invisible format
// characters such as the zero-width space U+200B, which a reader of the settings could not see.
bool IsControlOrBlank(QChar c) {
    return c.unicode() <= 0x20 || c.unicode() == 0x7F ||
           (c.unicode() >= 0x80 && c.unicode() <= 0xA0) || c.isSpace() ||
           c.category() == QChar::Other_Format || c == QChar(0x2028) || c == QChar(0x2029);
}

// "." and ".." segments would move the request elsewhere on the server (a proxy resolves them).
bool HasDotSegment(QStringView path) {
    const auto segments = path.split(QLatin1Char('/'));
    // Percent-encoded dots count in either case: "a/%2E%2e/b" is refused for its middle segment,
    // while "a/v1.2/b" passes, as a dot within a name is harmless here.
    return std::any_of(segments.cbegin(), segments.cend(), [](QStringView s) {
        return s == QLatin1String(".") || s == QLatin1String("..") ||
               s.compare(QLatin1String("%2e"), Qt::CaseInsensitive) == 0 ||
               s.contains(QLatin1String("%2e%2e"), Qt::CaseInsensitive) ||
               s.contains(QLatin1String(".%2e"), Qt::CaseInsensitive) ||
               s.contains(QLatin1String("%2e."), Qt::CaseInsensitive);
    });
}

// The text in shown reaches the user as it is, so callers must strip secrets from it first. A null
// problems list means that nobody wants the line.
void ChannelOff(QStringList* problems, const char* channel, const char* key, const QString& shown,
                const QString& expected) {
    if (problems)
        problems->append(QString::fromLatin1(kChannelOff)
                             .arg(QLatin1String(channel), Key(key), shown, expected));
}

// What of a refused URL may be shown: its scheme and host, never a path, query or login.
QString ShownUrl(const QString& text) {
    // A port stays visible along with the host. Text in which no host can be found may be
    // anything, even a misplaced token, so it becomes plain dots.
    const QUrl url(text);
    return url.isValid() && !url.host().isEmpty()
               ? url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                              QUrl::RemoveFragment)
                         .toString() +
                     QStringLiteral("/...")
               : QStringLiteral("...");
}

// An http(s) URL, or an empty one for none; https only where a secret goes with it.
QUrl ReadUrl(const ConfFile& conf, const char* channel, const char* key, bool httpsOnly,
             QStringList* problems) {
    const QString text = conf.value(Key(key)).trimmed();
    if (text.isEmpty())
        return {};
    // Strict mode refuses illegal characters that the default mode would quietly repair, such as a
    // blank turned into "%20".
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The character and segment checks look at the typed text, not at what QUrl made of it. The
    // host test stands before them: an address with a host has a "//", so the segments start right
    // behind it, with the host as the first.
    const bool ok =
        url.isValid() && !url.host().isEmpty() &&
        std::none_of(text.cbegin(), text.cend(), IsControlOrBlank) &&
        !HasDotSegment(QStringView(text).mid(text.indexOf(QLatin1String("//")) + 2)) &&
        (scheme == QLatin1String("https") || (!httpsOnly && scheme == QLatin1String("http")));
    if (!ok) {
        // The value may hold a secret: only its scheme and host are shown.
        ChannelOff(problems, channel, key, ShownUrl(text),
                   QLatin1String(httpsOnly ? kHttpsForm : kUrlForm) +
                       QLatin1String(kNoDotSegments));
        return {};
    }
    return url;
}

// A token goes into a header or a path: nothing in it may end the one or move the other.
bool IsToken(const QString& token) {
    return std::none_of(token.cbegin(), token.cend(), [](QChar c) {
        return IsControlOrBlank(c) || c == QLatin1Char('/') || c == QLatin1Char('\\');
    });
}

// The Bot API's form: "<digits>:<letters, digits, _ and ->".
bool IsBotToken(const QString& token) {
    // Only the characters are tested, not their order, so a token without a colon passes too. What
    // matters is that "/", "?", "#" and "%" are kept out, since they would change the request's
    // path.
    return std::all_of(token.cbegin(), token.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char(':') ||
               c == QLatin1Char('_') || c == QLatin1Char('-');
    });
}

// A secret is read raw (an untrimmed line break is refused, not cut off).
QString ReadToken(const ConfFile& conf, const char* channel, const char* key,
                  bool (*check)(const QString&), const char* expected, QStringList* problems) {
    // Both forms are needed: "abc" with a trailing line break trims to a valid token but is
    // refused for the raw text, while "abc" with trailing spaces is accepted as "abc". Blank text
    // counts as unset and is not reported.
    const QString raw = conf.value(Key(key));
    const QString token = raw.trimmed();
    if (token.isEmpty())
        return {};
    if (check(token) && std::none_of(raw.cbegin(), raw.cend(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7F;
        }))
        return token;
    ChannelOff(problems, channel, key, QStringLiteral("..."), QLatin1String(expected));
    return {};
}

bool ValidPriority(const QString& p) {
    static const QStringList names{QStringLiteral("min"),     QStringLiteral("low"),
                                   QStringLiteral("default"), QStringLiteral("high"),
                                   QStringLiteral("max"),     QStringLiteral("urgent")};
    bool number = false;
    const int n = p.toInt(&number);
    // Takes 1 to 5 or one of the names, in lower case only; read() lowers the text first, so
    // "High" is accepted and "6" is not.
    return (number && n >= 1 && n <= 5) || names.contains(p);
}

} // namespace

PushSettings PushSettings::read(const ConfFile& conf, QStringList* problems) {
    PushSettings s;
    // Taken from the key itself, so that a refused token can be told from a missing one. No token:
    // http or https will do. A good token: https only. A refused token: the address is dropped too
    // and the channel is off.
    const bool ntfyTokenSet = !conf.value(Key(kNtfyToken)).trimmed().isEmpty();
    s.ntfyToken = ReadToken(conf, "ntfy", kNtfyToken, IsToken, kTokenForm, problems);
    s.ntfyUrl = ntfyTokenSet && s.ntfyToken.isEmpty()
                    ? QUrl() // a refused token leaves the channel off, never without it
                    : ReadUrl(conf, "ntfy", kNtfyUrl, ntfyTokenSet, problems);
    // A bad priority is reported and left empty, but unlike a bad token it does not turn the
    // channel off.
    const QString priority = conf.value(Key(kNtfyPriority)).trimmed().toLower();
    if (priority.isEmpty() || ValidPriority(priority))
        s.ntfyPriority = priority;
    else
        ConfFile::complain(problems, kNtfyPriority, priority, kPriorityChoices);
    s.ntfyCaFile = conf.value(Key(kNtfyCaFile)).trimmed();

    s.webhookUrl = ReadUrl(conf, "webhook", kWebhookUrl, false, problems);
    // A missing or empty format silently means Json; an unknown one is reported and also stays
    // Json.
    if (conf.contains(Key(kWebhookFormat))) {
        const QString f = conf.value(Key(kWebhookFormat)).trimmed().toLower();
        if (f == QLatin1String(kFormatSlack))
            s.webhookFormat = WebhookFormat::Slack;
        else if (!f.isEmpty() && f != QLatin1String(kFormatJson))
            ConfFile::complain(problems, kWebhookFormat, f, kFormatChoices);
    }
    s.webhookCaFile = conf.value(Key(kWebhookCaFile)).trimmed();

    s.telegramToken =
        ReadToken(conf, "telegram", kTelegramToken, IsBotToken, kBotTokenForm, problems);
    s.telegramChatId = conf.value(Key(kTelegramChatId)).trimmed();
    s.telegramApi = conf.value(Key(kTelegramApi)).trimmed().isEmpty()
                        ? QUrl(QString::fromLatin1(kTelegramDefaultApi))
                        : ReadUrl(conf, "telegram", kTelegramApi, true, problems);
    // telegramOn() looks only at the token and the chat id, not at the api address, so clearing
    // the token is what turns the channel off.
    if (!s.telegramApi.isValid() || s.telegramApi.isEmpty())
        s.telegramToken.clear(); // a bad api address leaves the channel off
    s.telegramCaFile = conf.value(Key(kTelegramCaFile)).trimmed();

    s.timeoutSeconds =
        conf.intValue(Key(kPushTimeout), kDefaultPushTimeout, 1, kMaxPushTimeout, problems);
    return s;
}

void PushSettings::write(ConfFile& conf) const {
    // Unset keys stay unset: a file without channels keeps no empty sections.
    const auto put = [&conf](const char* key, const QString& value) {
        // Removing also clears a value that conf held before, so a channel turned off leaves no
        // old token behind.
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
    // Json is written as no key at all, which read() takes as Json.
    put(kWebhookFormat,
        webhookFormat == WebhookFormat::Slack ? QString::fromLatin1(kFormatSlack) : QString());
    put(kWebhookCaFile, webhookCaFile);
    put(kTelegramToken, telegramToken);
    put(kTelegramChatId, telegramChatId);
    const QString api = telegramApi.toString();
    // The default address is left out, and so is an empty one; read() gives the default for both.
    put(kTelegramApi, api == QLatin1String(kTelegramDefaultApi) ? QString() : api);
    put(kTelegramCaFile, telegramCaFile);
    put(kPushTimeout,
        timeoutSeconds == kDefaultPushTimeout ? QString() : QString::number(timeoutSeconds));
}
