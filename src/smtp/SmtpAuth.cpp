// TSmtpClientBase: EHLO and AUTH (PLAIN, LOGIN, CRAM-MD5).
#include "smtp/SmtpClientBase.h"

#include "smtp/Base64.h"
#include "smtp/CramMd5.h"
#include "smtp/SmtpAuthTexts.h"
#include "smtp/SmtpTexts.h"
#include "smtp/SmtpTrace.h"

#include <utility>

namespace {

// While a credential-bearing line is sent, the trace (OnCommand, OnDisplay and any override of
// their virtual operations) shows "****" in place of the credential; cleared however the send ends.
class ScopedTraceMask {
public:
    ScopedTraceMask(QString& mask, const QString& shown) : Mask(mask) { Mask = shown; }
    // Clears the mask rather than restoring an earlier one, so masks on the same string must not
    // be nested.
    ~ScopedTraceMask() { Mask = QString(); }
    ScopedTraceMask(const ScopedTraceMask&) = delete;
    ScopedTraceMask& operator=(const ScopedTraceMask&) = delete;

private:
    QString& Mask;
};

} // namespace

// Sends EHLO and, when the server accepts it, sets ExtendedSmtp, without which Auth refuses to
// start. The lambda handles the reply: ResultCode 0 stands for the expected code, and anything
// else is passed on as the request's error.
void TSmtpClientBase::Ehlo() {
    RequireReady();
    RequireConnected();
    const QString line = QLatin1String(SmtpTexts::kEhlo) + SignOnName();
    CurrentStep = smtpStepEhlo;
    StartCommand(smtpEhlo, line, {SmtpTexts::kCodeOk}, [this] {
        if (!FConnected)
            return; // the closed connection completes the request
        if (ResultCode == 0)
            ExtendedSmtp = true;
        NotifyRequestDone(quint16(ResultCode));
    });
}

// Ends an AUTH request without sending anything, using a client-side code in place of a server
// reply. The response text and both codes are set before RecordError and NotifyRequestDone, so
// that whatever reads them there finds this failure and not the previous reply. Inside a chain
// CurrentRequest is left unchanged.
void TSmtpClientBase::AuthFailAtOnce(const QString& Text) {
    if (!InChain)
        CurrentRequest = smtpAuth;
    DoneReported = false;
    FLastResponse = Text;
    ReplyCode = SmtpTexts::kCodeClientRefusal;
    ResultCode = SmtpTexts::kCodeClientRefusal;
    RecordError();
    NotifyRequestDone(quint16(SmtpTexts::kCodeClientRefusal));
}

// Starts the login with the method in FAuthType; for LOGIN and CRAM-MD5 the later lines are sent
// from the reply callbacks. The lambdas capture the local helpers and codes by value because they
// may run when Auth has returned and its locals are gone.
void TSmtpClientBase::Auth() {
    using namespace SmtpAuthTexts;
    RequireReady();
    if (!ExtendedSmtp) {
        AuthFailAtOnce(QLatin1String(kNotExtended));
        return;
    }
    CurrentStep = smtpStepAuth;
    const int ok = SmtpTexts::kCodeAuthOk;
    const int challenge = SmtpTexts::kCodeAuthChallenge;

    // Sends one line that answers a challenge; the trace shows it masked.
    const auto sendSecret = [this](const QString& line, int code, std::function<void()> next) {
        // The mask lasts only while StartCommand runs, so it covers what is traced during that
        // call.
        ScopedTraceMask mask(TraceMask, TraceCommandText(line, true));
        StartCommand(smtpAuth, line, {code}, std::move(next));
    };
    // Runs after a 334 (or a refusal): a refusal completes the request with its code.
    const auto accepted = [this] {
        if (ResultCode == 0)
            return true;
        NotifyRequestDone(quint16(ResultCode));
        return false;
    };

    switch (FAuthType) {
    case smtpAuthNone:
        break;
    case smtpAuthPlain: {
        const QString authName = FFromName.isEmpty() ? FUsername : FFromName;
        QByteArray text = WireBytes(FUsername);
        // append('\0') adds a real NUL byte as separator: user "joe" with an empty FFromName gives
        // joe, NUL, joe, NUL, password.
        text.append('\0').append(WireBytes(authName)).append('\0').append(WireBytes(FPassword));
        const QString line = QLatin1String(kAuthPlain) + QString::fromLatin1(Base64Encode(text));
        ScopedTraceMask mask(TraceMask, TraceCommandText(line, false));
        StartCommand(smtpAuth, line, {ok});
        return;
    }
    case smtpAuthLogin:
        // Three lines in turn: the command, the user name and the password. The first two expect a
        // further challenge, the last the final acceptance.
        StartCommand(smtpAuth, QLatin1String(kAuthLogin), {challenge},
                     [this, sendSecret, accepted, ok, challenge] {
                         // A refusal is reported inside accepted(); a lost connection is not, as
                         // its closing completes the request.
                         if (!accepted() || !FConnected)
                             return;
                         FState = smtpInternalReady;
                         sendSecret(QString::fromLatin1(Base64Encode(WireBytes(FUsername))),
                                    challenge, [this, sendSecret, accepted, ok] {
                                        if (!accepted() || !FConnected)
                                            return;
                                        FState = smtpInternalReady;
                                        sendSecret(
                                            QString::fromLatin1(Base64Encode(WireBytes(FPassword))),
                                            ok, {});
                                    });
                     });
        return;
    case smtpAuthCramMD5:
        StartCommand(
            smtpAuth, QLatin1String(kAuthCramMd5), {challenge}, [this, sendSecret, accepted, ok] {
                if (!accepted() || !FConnected)
                    return;
                // A line too short to carry a challenge ends the request here; the server's text
                // is kept behind the error text.
                if (FLastResponse.size() < kMinChallengeLine) {
                    FLastResponse = QLatin1String(kMalformedChallenge) + FLastResponse;
                    ReplyCode = SmtpTexts::kCodeClientRefusal;
                    ResultCode = SmtpTexts::kCodeClientRefusal;
                    RecordError();
                    NotifyRequestDone(quint16(SmtpTexts::kCodeClientRefusal));
                    return;
                }
                const QByteArray challengeBytes =
                    Base64Decode(FLastResponse.mid(kChallengeStart).toLatin1());
                const QByteArray response =
                    CramMd5::response(WireBytes(FUsername), WireBytes(FPassword), challengeBytes);
                FState = smtpInternalReady;
                sendSecret(QString::fromLatin1(Base64Encode(response)), ok, {});
            });
        return;
    }
    // Reached for smtpAuthNone and for a value without a case, since the other cases return.
    AuthFailAtOnce(QLatin1String(kNoAuthType));
}
