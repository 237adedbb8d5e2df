/*
 * Maps Qt's TLS errors to the program's own wording, where several codes share one text; the list
 * overload words each error through the single one.
 */
#include "platform/CertificateReason.h"

#include <QStringList>

QString CertificateReason::of(const QSslError& error) {
    switch (error.error()) {
    case QSslError::CertificateExpired:
        return QLatin1String(kCertExpired);
    case QSslError::CertificateNotYetValid:
        return QLatin1String(kCertNotYetValid);
    case QSslError::HostNameMismatch:
        return QLatin1String(kHostMismatch);
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QLatin1String(kSelfSigned);
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QLatin1String(kUnknownAuthority);
    case QSslError::CertificateRevoked:
        return QLatin1String(kCertRevoked);
    default:
        // Other errors keep Qt's own description after the prefix.
        return QLatin1String(kCertInvalid) + error.errorString();
    }
}

QString CertificateReason::of(const QList<QSslError>& errors) {
    QStringList reasons;
    for (const QSslError& e : errors) {
        const QString reason = of(e);
        // Compared by text, not by code: UnableToGetLocalIssuerCertificate and
        // UnableToVerifyFirstCertificate together give one reason. An empty list gives an empty
        // string.
        if (!reasons.contains(reason))
            reasons << reason;
    }
    return reasons.join(QStringLiteral("; "));
}
