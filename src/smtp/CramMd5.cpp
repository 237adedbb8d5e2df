/*
 * Computes keyed MD5 digests and builds the CRAM-MD5 login answer from them.
 */
#include "smtp/CramMd5.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace CramMd5 {

QByteArray hmacMd5(const QByteArray& key, const QByteArray& message) {
    // Qt takes the message first and the key second, the reverse of this function.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Md5);
}

QByteArray response(const QByteArray& user, const QByteArray& password,
                    const QByteArray& challenge) {
    return user + ' ' + hmacMd5(password, challenge).toHex();
}

} // namespace CramMd5
