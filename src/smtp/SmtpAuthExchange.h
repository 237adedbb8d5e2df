#pragma once

#include <QString>

#include <functional>

class TSmtpClientBase;

// The AUTH request of one client in its three methods. Each method is a row of flat steps:
// every step sends one line and names the step that judges its reply.
class SmtpAuthExchange {
public:
    explicit SmtpAuthExchange(TSmtpClientBase& client) : Client(client) {}

    void Start();

private:
    // Judges the reply to the line just sent: false (and the request completed with the
    // reply's code) when it was refused or the connection is gone.
    bool Accepted();
    // Sends a line that carries a credential; the trace shows it masked.
    void SendSecret(const QString& Line, bool AuthAnswer, int Code, std::function<void()> Next);

    void LoginSendUser();
    void LoginSendPassword();
    void CramSendResponse();

    TSmtpClientBase& Client;
};
