#pragma once

#include "alert/SmsMailer.h"
#include "smtp/SecretScrubber.h"

class TSmtpClientBase;

// The SMS alert's view of the window's SMTP client.
class SmtpClientMailer : public SmsMailer {
public:
    explicit SmtpClientMailer(TSmtpClientBase& client) : Client(client) {}

    bool Connected() const override;
    int Tag() const override;
    void SetTag(int tag) override;
    void PrepareMessage(const QString& host, const QString& port, const QString& address,
                        const QString& body) override;
    void PrepareSession(const AlertSettings& settings) override;
    void Request(TSmtpRequest request) override;
    QString FailureText() const override;
    QString FailureKind() const override;

    // The local host's fully-qualified name where it has one, else its short name.
    static QString FullHostName();
    // A header value as it may go out: ASCII as it is, other text as one RFC 2047 word.
    static QString HeaderText(const QString& text);

private:
    TSmtpClientBase& Client;
    bool FExtended = false;
    QString FMailFrom; // envelope sender and From:, empty: the designed null sender
    QString FSubject;
    QString FHeloName;
    SecretScrubber FSecrets; // the login's, masked in every reason
};
