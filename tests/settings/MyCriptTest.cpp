/*
 * Scrambles passwords and takes the stored text apart by hand, then checks that unscrambling
 * undoes it. A stored text is two halves of hex digit pairs, and XORing a pair from each half with
 * a key entry gives the password byte back. Because the second half is random, several tests
 * repeat the same call. The later tests feed in texts that scrambling would not produce:
 * lower-case digits, odd lengths and bytes that are not UTF-8.
 */
#include "settings/MyCript.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Outside '0' to '9' the expected value is the character code minus 55, modulo 256: 'a' is 97 - 55
// = 42, a space is 32 - 55 = -23 and so 233, and U+0130 is 304 - 55 = 249.
TEST(HexDigitValue, Table) {
    const struct {
        char16_t digit;
        int value;
    } cases[] = {{u'0', 0},  {u'9', 9},  {u'A', 10},  {u'F', 15},      {u'a', 42},
                 {u'f', 47}, {u'G', 16}, {u' ', 233}, {u'\u0130', 249}};
    for (const auto& c : cases)
        EXPECT_EQ(HexDigitValue(QChar(c.digit)), c.value) << int(c.digit);
}

// The byte at 1-based position j of a stored text's scrambled or random half.
int storedByte(const QString& s, int digitPos) {
    // digitPos counts from 1 and mid() from 0. Byte j starts at digit 2 * j - 1, so byte 2 is
    // digits 3 and 4.
    return s.mid(digitPos - 1, 2).toInt(nullptr, 16);
}

TEST(ScramblePassword, ShapeAndRandomHalf) {
    // Seventeen characters, so the key index wraps: j = 12 uses entry 0 and j = 13 uses entry 1.
    const QString password = "Secret password 1";
    for (int round = 0; round < 50; ++round) {
        const QString stored = ScramblePassword(password);
        const int n = int(password.size());
        ASSERT_EQ(stored.size(), 4 * n);
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]*$").match(stored).hasMatch())
            << stored.toStdString();
        for (int j = 1; j <= n; ++j) {
            const int a = storedByte(stored, 2 * j - 1);
            // The random half starts after 2 * n digits: with n = 17, byte 1 pairs digits 1 and 2
            // with digits 35 and 36.
            const int r = storedByte(stored, 2 * n + 2 * j - 1);
            EXPECT_LE(r, 254);
            EXPECT_EQ(a ^ r ^ kScrambleKey[j % 12], password[j - 1].unicode());
        }
    }
}

TEST(ScramblePassword, OneCharacter) {
    const QString stored = ScramblePassword("A");
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(storedByte(stored, 1) ^ storedByte(stored, 3) ^ kScrambleKey[1], 'A');
}

TEST(ScramblePassword, EmptyIsEmpty) {
    EXPECT_EQ(ScramblePassword(""), "");
    EXPECT_EQ(UnscramblePassword(u""), "");
}

TEST(ScramblePassword, SavingAgainGivesAnotherText) {
    const QString first = ScramblePassword("same password");
    bool differs = false;
    for (int i = 0; i < 5 && !differs; ++i)
        differs = ScramblePassword("same password") != first;
    EXPECT_TRUE(differs);
}

TEST(UnscramblePassword, RoundTrips) {
    // The 12 and 13 character texts lie on either side of the key's wrap. The text with a NUL
    // needs its explicit length, or it would end after "with".
    const QString passwords[] = {"x",
                                 "twelve chars",
                                 "thirteen char",
                                 QString(200, u'k'),
                                 QString::fromLatin1("caf\xe9 \xa3\xff\x80"),
                                 QString::fromUtf8("пароль密码"),
                                 QString::fromLatin1("with\0nul", 8),
                                 "Case^Sep^"};
    for (const QString& p : passwords)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(UnscramblePassword(ScramblePassword(p)), p) << p.toStdString();
}

TEST(UnscramblePassword, LowerCaseDigits) {
    const QString stored = ScramblePassword("Z");
    const QString original = UnscramblePassword(stored);
    // Second digit of a pair: worth 32 more than the upper-case letter.
    const QString a = stored.left(1) + QChar(u'a') + stored.mid(2);
    const QString A = stored.left(1) + QChar(u'A') + stored.mid(2);
    // XORing the two results cancels the random byte and the key, leaving only the change in the
    // scrambled byte. For a pair "1A" that is 26 against 16 + 42 = 58.
    EXPECT_EQ(UnscramblePassword(a)[0].unicode() ^ UnscramblePassword(A)[0].unicode(),
              ((storedByte(A, 1) + 32) & 0xFF) ^ storedByte(A, 1));
    // First digit of a pair: the same as upper case, because of the modulo 256.
    const QString b = QChar(u'b') + stored.mid(1);
    // 'b' is worth 43, and 43 * 16 = 688 leaves 176 modulo 256, the same as 11 * 16 for 'B'.
    const QString B = QChar(u'B') + stored.mid(1);
    EXPECT_EQ(UnscramblePassword(b), UnscramblePassword(B));
    EXPECT_EQ(original, "Z");
}

TEST(UnscramblePassword, HandEditedLengths) {
    const QString stored = ScramblePassword("abc"); // 12 digits
    // At least four characters: floor(length / 4) characters come out.
    for (int len = 4; len <= 15; ++len) {
        const QString text = (stored + "0123").left(len);
        EXPECT_EQ(UnscrambledBytes(text).size(), len / 4) << len;
    }
    // One to three characters: one character, no reading past the end.
    for (const char* s : {"1", "12", "123", "F", "zz"})
        EXPECT_EQ(UnscrambledBytes(QString::fromLatin1(s)).size(), 1) << s;
}

TEST(UnscramblePassword, InvalidUtf8KeepsOneCharacterPerByte) {
    // Scrambled 0xE9 alone is not UTF-8: it reads back as the Latin-1 character.
    const int r = 0x10;
    const int a = 0xE9 ^ r ^ kScrambleKey[1];
    // Zero padding keeps two digits per byte, and upper case matters because a lower-case second
    // digit has another value.
    const QString stored =
        QString("%1%2").arg(a, 2, 16, QChar('0')).arg(r, 2, 16, QChar('0')).toUpper();
    EXPECT_EQ(UnscramblePassword(stored), QString(QChar(0xE9)));
}

} // namespace
