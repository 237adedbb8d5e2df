/*
 * Checks the HMAC-MD5 digest, and the CRAM-MD5 login answer built on it, against published
 * examples.
 */
#include "smtp/CramMd5.h"

#include <gtest/gtest.h>

namespace {

struct HmacCase {
    QByteArray key;
    QByteArray data;
    const char* digest;
};

// HMAC hashes a key longer than MD5's 64-byte block down to 16 bytes and pads a shorter one with
// zeros, so the cases cover both paths.
TEST(CramMd5Test, HmacMd5GivesThePublishedDigests) {
    // RFC 2104 appendix and RFC 2202 section 2 (cases 6 and 7: an 80-byte key).
    const HmacCase cases[] = {
        {QByteArray(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {QByteArray(16, '\xaa'), QByteArray(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {QByteArray(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CramMd5::hmacMd5(c.key, c.data).toHex(), QByteArray(c.digest)) << c.digest;
}

// The challenge goes in with its angle brackets, which are part of the hashed text. The result is
// plain text, without Base64.
TEST(CramMd5Test, ResponseIsUserBlankAndLowercaseHexDigest) {
    // The example exchange of RFC 2195.
    EXPECT_EQ(
        CramMd5::response("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
        QByteArray("tim b913a602c7eda7a495b4e6e7334d3890"));
}

} // namespace
