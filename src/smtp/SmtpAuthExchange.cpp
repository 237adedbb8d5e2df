/*
 * Runs an SMTP AUTH login on behalf of a client object, whose state, credentials and reply fields
 * it uses directly. Start sends the first command for the chosen method; PLAIN needs no further
 * line, while LOGIN and CRAM-MD5 go on in callbacks, each of which first asks Accepted whether to
 * continue. Lines that carry credentials go through SendSecret, which masks them in the trace. The
 * client must be ready and have ExtendedSmtp set before a login can begin.
 */
#include "smtp/SmtpAuthExchange.h"

#include "smtp/Base64.h"
#include "smtp/CramMd5.h"
#include "smtp/SmtpAuthTexts.h"
#include "smtp/SmtpClientBase.h"
#include "smtp/SmtpTexts.h"
#include "smtp/SmtpTrace.h"

#include <utility>

using namespace SmtpAuthTexts;
using SmtpTexts::kCodeAuthChallenge;
using SmtpTexts::kCodeAuthOk;
using SmtpTexts::kCodeClientRefusal;

namespace {

// While a credential-bearing line is sent, the trace (OnCommand, OnDisplay and any override of
// their virtual operations) shows "****" in place of the credential; cleared however the send ends.
class ScopedTraceMask {
public:
    ScopedTraceMask(QString& mask, const QString& shown) : Mask(mask) { Mask = shown; }
    ~ScopedTraceMask() { Mask = QString(); }
    ScopedTraceMask(const ScopedTraceMask&) = delete;
    ScopedTraceMask& operator=(const ScopedTraceMask&) = delete;

private:
    QString& Mask;
};

QString Encoded(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

void SmtpAuthExchange::Start() {
    TSmtpClientBase& c = Client;
    c.RequireReady();
    const auto failAtOnce = [&c](const char* text) {
        // Within a chain the current request is left unchanged.
        if (!c.FChain.Active())
            c.CurrentRequest = smtpAuth;
        c.FailRequest(kCodeClientRefusal, QLatin1String(text), kCodeClientRefusal);
    };
    if (!c.ExtendedSmtp) {
        failAtOnce(kNotExtended);
        return;
    }
    c.FChain.Record(smtpStepAuth);
    switch (c.FAuthType) {
    case smtpAuthNone:
        break;
    case smtpAuthPlain: {
        const QString authName = c.FFromName.isEmpty() ? c.FUsername : c.FFromName;
        QByteArray text = c.WireBytes(c.FUsername);
        // NUL bytes separate the three fields; they do not cut the text short, because QByteArray
        // keeps its own length.
        text.append('\0')
            .append(c.WireBytes(authName))
            .append('\0')
            .append(c.WireBytes(c.FPassword));
        SendSecret(QLatin1String(kAuthPlain) + Encoded(text), false, kCodeAuthOk, {});
        return;
    }
    case smtpAuthLogin:
        // The callback holds only this, so the exchange object must outlive the reply it waits
        // for.
        c.StartCommand(smtpAuth, QLatin1String(kAuthLogin), {kCodeAuthChallenge},
                       [this] { LoginSendUser(); });
        return;
    case smtpAuthCramMD5:
        c.StartCommand(smtpAuth, QLatin1String(kAuthCramMd5), {kCodeAuthChallenge},
                       [this] { CramSendResponse(); });
        return;
    }
    failAtOnce(kNoAuthType);
}

// True only when the last reply was the expected one and the connection still stands. On false the
// callback must simply return: a refusal has already been reported here, and a second report would
// complete the request twice.
bool SmtpAuthExchange::Accepted() {
    if (Client.ResultCode != 0) {
        Client.NotifyRequestDone(quint16(Client.ResultCode));
        return false;
    }
    return Client.FConnected; // else the closed connection completes the request
}

void SmtpAuthExchange::SendSecret(const QString& Line, bool AuthAnswer, int Code,
                                  std::function<void()> Next) {
    // This has to be a named object: a temporary would be destroyed, and the mask cleared, before
    // StartCommand runs.
    ScopedTraceMask mask(Client.TraceMask, TraceCommandText(Line, AuthAnswer));
    Client.StartCommand(smtpAuth, Line, {Code}, std::move(Next));
}

void SmtpAuthExchange::LoginSendUser() {
    if (!Accepted())
        return;
    Client.ReadyForNextStep();
    SendSecret(Encoded(Client.WireBytes(Client.FUsername)), true, kCodeAuthChallenge,
               [this] { LoginSendPassword(); });
}

void SmtpAuthExchange::LoginSendPassword() {
    if (!Accepted())
        return;
    Client.ReadyForNextStep();
    SendSecret(Encoded(Client.WireBytes(Client.FPassword)), true, kCodeAuthOk, {});
}

void SmtpAuthExchange::CramSendResponse() {
    if (!Accepted())
        return;
    // This refers to the client's own field, so the challenge is decoded and the digest worked out
    // before the next command is started.
    const QString& line = Client.FLastResponse;
    if (line.size() < kMinChallengeLine) {
        Client.FailRequest(kCodeClientRefusal, QLatin1String(kMalformedChallenge) + line,
                           kCodeClientRefusal);
        return;
    }
    const QByteArray challenge = Base64Decode(line.mid(kChallengeStart).toLatin1());
    const QByteArray response = CramMd5::response(Client.WireBytes(Client.FUsername),
                                                  Client.WireBytes(Client.FPassword), challenge);
    Client.ReadyForNextStep();
    SendSecret(Encoded(response), true, kCodeAuthOk, {});
}
