#include "smtp/Base64.h"

#include <gtest/gtest.h>

namespace {

struct Vector {
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, DecodesTheStandardVectors) {
    for (const auto& v : kVectors)
        EXPECT_EQ(Base64Decode(QByteArray(v.encoded)), QByteArray(v.plain)) << v.encoded;
}

TEST(Base64Test, EveryByteValueSurvivesTheRoundTrip) {
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    for (int len = 0; len <= all.size(); len += 37) {
        const QByteArray part = all.left(len);
        const QByteArray text = part.toBase64();
        EXPECT_FALSE(text.contains('\n'));
        EXPECT_EQ(Base64Decode(text), part) << len;
    }
}

TEST(Base64Test, DecodingToleratesWhatAServerMayAddOrLeaveOut) {
    const Vector cases[] = {
        {"foobar", "Zm9v\r\nYmFy"}, // a line break inside
        {"foobar", " Zm9v YmFy "},  // blanks around and between groups
        {"f", "Zg"},                // a short last group without padding
        {"fo", "Zm8"},              //
        {"ffo", "Zg==Zm8="},        // padding in the middle ends only its own group
        {"d", "Z"},                 // a lone character still gives the group's first byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64Decode(QByteArray(c.encoded)), QByteArray(c.plain)) << c.encoded;
}

TEST(Base64Test, GarbageNeverReadsOutsideItsInput) {
    const QByteArray junk[] = {"====", "=", "!!!!", QByteArray("\0\0\0\0", 4), "A===", "AB=C"};
    for (const auto& j : junk)
        EXPECT_LE(Base64Decode(j).size(), 3) << j.toHex().constData();
}

} // namespace
