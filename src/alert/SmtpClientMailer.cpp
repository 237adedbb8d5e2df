#include "alert/SmtpClientMailer.h"

#include "alert/AlertSettings.h"
#include "alert/AuthChoice.h"
#include "platform/FailureKinds.h"
#include "smtp/SecretScrubber.h"
#include "smtp/SmtpClientBase.h"
#include "smtp/SmtpSessionTexts.h"
#include "smtp/SmtpTexts.h"

#include <QHostInfo>

#include <algorithm>

namespace {

bool FitsLatin1(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
}

} // namespace

bool SmtpClientMailer::Connected() const {
    return Client.Connected();
}

int SmtpClientMailer::Tag() const {
    return Client.Tag();
}

void SmtpClientMailer::SetTag(int tag) {
    Client.SetTag(tag);
}

void SmtpClientMailer::PrepareMessage(const QString& host, const QString& port,
                                      const QString& address, const QString& body) {
    Client.SetHost(host);
    Client.SetPort(port);
    Client.SetSignOn(QString());
    // The sender goes in at MAIL FROM: set now it would become AUTH PLAIN's authorisation
    // identity, which relays refuse for anyone but the login itself.
    Client.SetFromName(QString());
    Client.SetHdrFrom(FMailFrom);
    Client.SetHdrTo(address);
    Client.SetHdrCc(QString());
    Client.SetHdrSubject(HeaderText(FSubject));
    Client.SetMailMessage({body});
    // The designed charset when it holds the text; otherwise the whole text as UTF-8, never
    // with "?" in place of what Latin-1 lacks.
    Client.SetCharSet(
        QLatin1String(FitsLatin1(body) ? SmtpTexts::kDefaultCharSet : SmtpTexts::kUtf8CharSet));
    Client.SetRcptName({address});
    // Relays that insist on a fully-qualified EHLO name refuse a bare one; the designed
    // exchange keeps its HELO with the local host name.
    if (!FHeloName.isEmpty())
        Client.SetSignOn(FHeloName);
    else if (FExtended)
        Client.SetSignOn(FullHostName());
}

void SmtpClientMailer::PrepareSession(const AlertSettings& settings) {
    FExtended = settings.Extended();
    FMailFrom = settings.EnvelopeSender();
    FSubject = settings.subject;
    FHeloName = settings.heloName;
    Client.SetTimeout(settings.timeoutSeconds);
    Client.SetTlsOnConnect(settings.security == SmtpSecurity::Tls);
    Client.SetTlsOptions({QString(), settings.caFile, settings.pinSha256});
    FSecrets = {};
    FSecrets.addSmtpLogin(settings.user, settings.password);
    Client.SetUsername(settings.user);
    Client.SetPassword(settings.password);
    Client.SetAuthType(smtpAuthNone);
}

QString SmtpClientMailer::FailureText() const {
    const QString reason = Client.FailureReason();
    return FSecrets.scrub(reason.isEmpty() ? Client.LastResponse() : reason);
}

QString SmtpClientMailer::FailureKind() const {
    const QString kind = Client.FailureKind();
    return kind.isEmpty() ? QLatin1String(FailureKinds::kClient) : kind;
}

QString SmtpClientMailer::HeaderText(const QString& text) {
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text;
    // Words of at most 75 characters (45 bytes of UTF-8 each), never splitting a character.
    constexpr qsizetype kBytesPerWord = 45;
    QStringList words;
    QByteArray chunk;
    auto flush = [&] {
        if (!chunk.isEmpty())
            words.append(QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) +
                         QStringLiteral("?="));
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        if (chunk.size() + bytes.size() > kBytesPerWord)
            flush();
        chunk += bytes;
        i += n;
    }
    flush();
    return words.join(QLatin1Char(' '));
}

QString SmtpClientMailer::FullHostName() {
    const QString host = QHostInfo::localHostName();
    const QString domain = QHostInfo::localDomainName();
    if (host.contains(QLatin1Char('.')) || domain.isEmpty())
        return host;
    return host + QLatin1Char('.') + domain;
}

void SmtpClientMailer::Request(TSmtpRequest request) {
    switch (request) {
    case smtpConnect:
        Client.Connect();
        break;
    case smtpHelo:
        Client.Helo();
        break;
    case smtpMailFrom:
        Client.SetFromName(FMailFrom);
        Client.MailFrom();
        break;
    case smtpRcptTo:
        Client.RcptTo();
        break;
    case smtpData:
        Client.Data();
        break;
    case smtpQuit:
        Client.Quit();
        break;
    case smtpEhlo:
        Client.Ehlo();
        break;
    case smtpStartTls:
        // Without it the login and the message would go over a line anyone can read.
        if (!OffersStartTls(Client.EhloLines()))
            throw SmtpException(SmtpSessionTexts::kNoStartTls);
        Client.StartTls();
        break;
    case smtpAuth: {
        QString why;
        const TSmtpAuthType type =
            ChooseAuthType(OfferedAuthMechanisms(Client.EhloLines()), Client.TlsActive(), &why);
        if (type == smtpAuthNone)
            throw SmtpException(why.toStdString());
        Client.SetAuthType(type);
        Client.Auth();
        break;
    }
    default:
        break; // the alert never asks for the others
    }
}
