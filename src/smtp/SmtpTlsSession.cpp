#include "smtp/SmtpTlsSession.h"

#include "platform/FailureKinds.h"
#include "smtp/SmtpClientBase.h"
#include "smtp/SmtpSessionTexts.h"
#include "smtp/SmtpTexts.h"

using namespace SmtpSessionTexts;

void SmtpTlsSession::PrepareConnect(const QString& host) {
    TAsyncSocket::TlsOptions options = FOptions;
    if (options.peerName.isEmpty())
        options.peerName = host.trimmed();
    C.FSocket->SetTlsOnConnect(FOnConnect);
    C.FSocket->SetTlsOptions(options);
    FEhloLines.clear();
}

QString SmtpTlsSession::ConnectFailure() const {
    const QString reason = C.FSocket->TlsError();
    return reason.isEmpty() ? QString() : QLatin1String(kTlsFailed) + reason;
}

void SmtpTlsSession::BeginEhlo() {
    FEhloLines.clear();
    FCollecting = true;
}

void SmtpTlsSession::ReplyLine(const QString& line) {
    if (FCollecting)
        FEhloLines << line;
}

void SmtpTlsSession::Start() {
    C.RequireReady();
    C.RequireConnected();
    C.StartCommand(smtpStartTls, QLatin1String(kStartTls), {kCodeReady}, [this] {
        if (!C.FConnected)
            return; // the closed connection completes the request
        if (C.ResultCode != 0) {
            C.NotifyRequestDone(quint16(C.ResultCode));
            return;
        }
        // Nothing is sent until the handshake has ended; the server's first words after it
        // are the answer to a new EHLO. Whatever came after the go-ahead is dropped unread:
        // anyone on the path could have put it there (RFC 3207 4.2).
        C.FReplyBuffer.Clear();
        C.FDiscardInput = true;
        C.FSocket->OnTlsDone = [this](TAsyncSocket*, quint16 e) { HandshakeDone(e); };
        C.ArmWait(SmtpTexts::kWaitTls);
        C.FSocket->StartTls();
    });
}

void SmtpTlsSession::HandshakeDone(quint16 error) {
    C.FSocket->OnTlsDone = nullptr;
    C.FDiscardInput = false;
    if (C.DoneReported)
        return;
    if (error != 0) {
        // Refused: drop the line; the request completes here, not through the close.
        const QString text = QLatin1String(kTlsFailed) + C.FSocket->TlsError();
        C.Explain(FailureKinds::kTls, QLatin1String(SmtpTexts::kWhatTls) + C.FSocket->TlsError());
        C.FailRequest(SmtpTexts::kCodeClientRefusal, text, SmtpTexts::kCodeClientRefusal);
        C.FSocket->Abort();
        return;
    }
    C.FReplyBuffer.Clear();
    C.ExtendedSmtp = false;
    FEhloLines.clear();
    C.NotifyRequestDone(0);
}
