#pragma once

#include <QList>
#include <QSslError>
#include <QString>

// A refused certificate named as a person would put it ("certificate has expired", "host name
// mismatch", ...): the same words for every TLS client of the program (mail, push, probes).
namespace CertificateReason {

inline constexpr char kCertExpired[] = "certificate has expired";
inline constexpr char kCertNotYetValid[] = "certificate is not yet valid";
inline constexpr char kHostMismatch[] = "host name mismatch";
inline constexpr char kUnknownAuthority[] = "certificate is signed by an unknown authority";
inline constexpr char kSelfSigned[] = "certificate is self-signed and not pinned";
inline constexpr char kCertRevoked[] = "certificate has been revoked";
inline constexpr char kCertInvalid[] = "certificate is not valid: ";

QString of(const QSslError& error);
// Each distinct reason once, joined with "; ".
QString of(const QList<QSslError>& errors);

} // namespace CertificateReason
