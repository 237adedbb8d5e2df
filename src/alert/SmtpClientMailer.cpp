#include "alert/SmtpClientMailer.h"

#include "alert/AlertSettings.h"
#include "alert/AuthChoice.h"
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
    Client.SetFromName(QString());
    Client.SetHdrFrom(QString());
    Client.SetHdrTo(address);
    Client.SetHdrCc(QString());
    Client.SetHdrSubject(QString());
    Client.SetMailMessage({body});
    // The designed charset when it holds the text; otherwise the whole text as UTF-8, never
    // with "?" in place of what Latin-1 lacks.
    Client.SetCharSet(
        QLatin1String(FitsLatin1(body) ? SmtpTexts::kDefaultCharSet : SmtpTexts::kUtf8CharSet));
    Client.SetRcptName({address});
    // Relays that insist on a fully-qualified EHLO name refuse a bare one; the designed
    // exchange keeps its HELO with the local host name.
    if (FExtended)
        Client.SetSignOn(FullHostName());
}

void SmtpClientMailer::PrepareSession(const AlertSettings& settings) {
    FExtended = settings.Extended();
    Client.SetTimeout(settings.timeoutSeconds);
    Client.SetTlsOnConnect(settings.security == SmtpSecurity::Tls);
    Client.SetTlsOptions({QString(), settings.caFile, settings.pinSha256});
    Client.SetUsername(settings.user);
    Client.SetPassword(settings.password);
    Client.SetAuthType(smtpAuthNone);
}

QString SmtpClientMailer::FailureText() const {
    const QString reason = Client.FailureReason();
    return reason.isEmpty() ? Client.LastResponse() : reason;
}

QString SmtpClientMailer::FailureKind() const {
    const QString kind = Client.FailureKind();
    return kind.isEmpty() ? QLatin1String(SmtpTexts::kKindClient) : kind;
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
