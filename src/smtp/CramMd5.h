#pragma once

#include <QByteArray>

// HMAC-MD5 (RFC 2104) and the CRAM-MD5 answer (RFC 2195) built on it.
namespace CramMd5 {

// A key longer than the 64-byte block is first replaced by its MD5 digest.
QByteArray hmacMd5(const QByteArray& key, const QByteArray& message);

// user + " " + the digest of the challenge keyed with password, as 32 lowercase hex digits.
QByteArray response(const QByteArray& user, const QByteArray& password,
                    const QByteArray& challenge);

} // namespace CramMd5
