#pragma once

#include <QString>
#include <QStringList>

class QUrl;

// Replaces every secret it was given by "<secret>" in a text a peer may have shaped (a server
// that repeats the request in its refusal), before the text becomes a reason, a line, a
// notice, a history row or output. A secret is kept in the forms it goes on the wire in: in
// the clear, base64 as AUTH PLAIN and LOGIN send it, percent-encoded in a URL.
class SecretScrubber {
public:
    static constexpr char kMask[] = "<secret>";
    // Shorter texts would mask ordinary words and digits; no configured secret is that short.
    static constexpr qsizetype kMinLength = 3;

    void add(const QString& secret);
    // The password in the clear and each base64 form the SMTP login sends it in (UTF-8 and
    // Latin-1, PLAIN with and without an authorisation identity, LOGIN).
    void addSmtpLogin(const QString& user, const QString& password);
    // What of a URL may be secret: its user info, path and query, decoded and as encoded.
    void addUrl(const QUrl& url);
    // The URL's user and password, decoded and as written (the part before '@').
    void addUserInfo(const QUrl& url);
    void add(const SecretScrubber& other);

    QString scrub(const QString& text) const;
    bool empty() const { return FSecrets.isEmpty(); }

private:
    QStringList FSecrets; // longest first, so a secret inside a longer one goes with it
};
