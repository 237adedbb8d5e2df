#include "smtp/SecretScrubber.h"

#include <QUrl>

#include <algorithm>

namespace {

QString Base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray Joined(const QByteArray& a, const QByteArray& b, const QByteArray& c) {
    return QByteArray(a).append('\0').append(b).append('\0').append(c);
}

} // namespace

void SecretScrubber::add(const QString& secret) {
    if (secret.size() < kMinLength || FSecrets.contains(secret))
        return;
    const auto at = std::find_if(FSecrets.cbegin(), FSecrets.cend(),
                                 [&](const QString& s) { return s.size() < secret.size(); });
    FSecrets.insert(at - FSecrets.cbegin(), secret);
}

void SecretScrubber::addSmtpLogin(const QString& user, const QString& password) {
    if (password.isEmpty())
        return;
    add(password);
    // The client sends text in the message's charset: either may be on the wire.
    for (const auto& [u, p] : {std::pair(user.toUtf8(), password.toUtf8()),
                               std::pair(user.toLatin1(), password.toLatin1())}) {
        add(Base64(p));
        add(Base64(Joined(u, u, p)));
        add(Base64(Joined({}, u, p)));
        add(Base64(Joined(u, {}, p)));
    }
}

void SecretScrubber::addUrl(const QUrl& url) {
    if (!url.isValid())
        return;
    addUserInfo(url);
    const QString path = url.path(QUrl::FullyDecoded);
    if (path != QLatin1String("/")) {
        add(path);
        add(url.path(QUrl::FullyEncoded));
        // A relay may show the path without its leading slash.
        add(path.mid(1));
    }
    add(url.query(QUrl::FullyDecoded));
    add(url.query(QUrl::FullyEncoded));
}

void SecretScrubber::addUserInfo(const QUrl& url) {
    // Qt refuses userInfo(FullyDecoded): a decoded ':' would be ambiguous, so join the parts.
    const QString password = url.password(QUrl::FullyDecoded);
    add(password);
    add(url.password(QUrl::FullyEncoded));
    if (!password.isEmpty())
        add(url.userName(QUrl::FullyDecoded) + QLatin1Char(':') + password);
    add(url.userInfo(QUrl::FullyEncoded));
}

void SecretScrubber::add(const SecretScrubber& other) {
    for (const QString& s : other.FSecrets)
        add(s);
}

QString SecretScrubber::scrub(const QString& text) const {
    if (FSecrets.isEmpty())
        return text;
    // One pass over the text as received: a mask already put in is never matched again.
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size();) {
        const auto hit = std::find_if(FSecrets.cbegin(), FSecrets.cend(),
                                      [&](const QString& s) { return view.mid(i).startsWith(s); });
        if (hit == FSecrets.cend()) {
            out.append(view[i++]);
            continue;
        }
        out.append(QLatin1String(kMask));
        i += hit->size();
    }
    return out;
}
