/*
 * Fills in the client's settings for a message with one recipient and starts its requests one by
 * one. PrepareMessage has to come before the requests that use those settings. Request only starts
 * the work, and its outcome arrives later through the client's OnRequestDone.
 */
#include "smtp/SmtpClientMailer.h"

#include "smtp/SmtpClientBase.h"
#include "smtp/SmtpTexts.h"

#include <algorithm>

namespace {

// True for empty text. "é" (U+00E9) passes, while "€" (U+20AC) fails, and so does each half of a
// surrogate pair.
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
    // Blank fields clear what an earlier message left: HELO falls back to the local host name, and
    // BuildHeaderLines omits empty From, Cc and Subject lines.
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
    default:
        break; // the alert never asks for the others
    }
}
