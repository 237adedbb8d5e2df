#pragma once

#include <QList>
#include <QSslError>
#include <QString>

// A refused certificate named as a person would put it ("certificate has expired", "host name
// mismatch", ...): the mail client's words, shared with every other TLS client of the program.
namespace CertificateReason {

QString of(const QSslError& error);
// Each distinct reason once, joined with "; ".
QString of(const QList<QSslError>& errors);

} // namespace CertificateReason
