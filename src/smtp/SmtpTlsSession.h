#pragma once

#include "smtp/AsyncSocket.h"

#include <QString>
#include <QStringList>

class TSmtpClientBase;

// The client's protected session, beside the designed plain one: TLS from the first byte or
// STARTTLS after EHLO, and the server's EHLO offer (which extensions and logins it names).
class SmtpTlsSession {
public:
    explicit SmtpTlsSession(TSmtpClientBase& client) : C(client) {}

    // For the next Connect: TLS from the first byte, and the certificate rules.
    void SetOnConnect(bool on) { FOnConnect = on; }
    void SetOptions(const TAsyncSocket::TlsOptions& options) { FOptions = options; }
    // Puts the mode and rules into the socket just before its TCP connect.
    void PrepareConnect(const QString& host);

    // STARTTLS: the command, then on 220 the handshake; completes once the line is protected.
    void Start();

    // EHLO reply lines, collected while an EHLO waits.
    void BeginEhlo();
    void ReplyLine(const QString& line);
    void EndEhlo() { FCollecting = false; }
    const QStringList& EhloLines() const { return FEhloLines; }

    // The text a failed connect reports: the TLS reason when the handshake was refused,
    // else empty.
    QString ConnectFailure() const;

private:
    void HandshakeDone(quint16 error);

    TSmtpClientBase& C;
    bool FOnConnect = false;
    TAsyncSocket::TlsOptions FOptions;
    QStringList FEhloLines;
    bool FCollecting = false;
};
