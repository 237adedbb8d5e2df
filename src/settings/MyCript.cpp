/*
 * Turns a password into hex text and back by XOR with a fixed key and one random byte per password
 * byte. The text has two equal halves, scrambled bytes first and random bytes second, and the
 * reader finds the second half from the length alone. Writer and reader must therefore agree on
 * the layout, the key and its indexing.
 */
#include "settings/MyCript.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace {

void appendHexByte(QString& out, std::uint8_t b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.append(QChar(digits[b >> 4]));
    out.append(QChar(digits[b & 0x0F]));
}

// Digits past the end of a (hand-edited, too short) text count as 0.
std::uint8_t digitAt(QStringView s, qsizetype oneBased) {
    return oneBased >= 1 && oneBased <= s.size() ? HexDigitValue(s[oneBased - 1]) : 0;
}

std::uint8_t byteAt(QStringView s, qsizetype oneBased) {
    // Kept to 8 bits. Lower-case "a" counts as 42, so "a0" gives 672 mod 256 = 0xA0, but "0a"
    // gives 0x2A.
    return std::uint8_t(16 * digitAt(s, oneBased) + digitAt(s, oneBased + 1));
}

// Bytes we wrote are UTF-8; bytes that are not (hand-edited or from an 8-bit system) are
// kept one character per byte rather than replaced.
QString decodePassword(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

} // namespace

std::uint8_t HexDigitValue(QChar digit) {
    const char16_t c = digit.unicode();
    if (c >= u'0' && c <= u'9')
        return std::uint8_t(c - u'0');
    return std::uint8_t((c - 55) & 0xFF);
}

QString ScramblePassword(const QString& password) {
    const QByteArray bytes = password.toUtf8();
    QString scrambled;
    QString randoms;
    scrambled.reserve(bytes.size() * 2);
    randoms.reserve(bytes.size() * 2);
    auto* rng = QRandomGenerator::system();
    // j starts at 1, so the first byte uses kScrambleKey[1] and the twelfth kScrambleKey[0]. "A"
    // (0x41) with random byte 0x10 gives 0x41 ^ 0x10 ^ 0xA7 = 0xF6, stored as "F610".
    for (qsizetype j = 1; j <= bytes.size(); ++j) {
        const auto r = std::uint8_t(rng->bounded(255u)); // 0..254, never 255
        appendHexByte(randoms, r);
        appendHexByte(scrambled,
                      std::uint8_t(std::uint8_t(bytes[j - 1]) ^ r ^ kScrambleKey[j % 12]));
    }
    return scrambled + randoms;
}

bool IsScrambledForm(QStringView stored) {
    if (stored.size() % 4 != 0)
        return false;
    for (QChar c : stored)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    // The length is a multiple of 4, so the half is even and i + 1 stays in range.
    for (qsizetype i = stored.size() / 2; i < stored.size(); i += 2)
        if (stored[i] == u'F' && stored[i + 1] == u'F')
            return false;
    return true;
}

QString UnscramblePassword(QStringView stored) {
    return decodePassword(UnscrambledBytes(stored));
}

QByteArray UnscrambledBytes(QStringView stored) {
    if (stored.isEmpty())
        return {};
    const qsizetype h = stored.size() / 2;
    QByteArray bytes;
    bytes.reserve(h / 2 + 1);
    // Runs at least once, so even a single digit yields a byte. Eight digits give h = 4 and two
    // bytes; seven give h = 3 and one.
    for (qsizetype j = 1; j == 1 || 2 * j - 1 < h; ++j) {
        const std::uint8_t a = byteAt(stored, 2 * j - 1);
        const std::uint8_t r = byteAt(stored, h + 2 * j - 1);
        bytes.append(char(a ^ kScrambleKey[j % 12] ^ r));
    }
    return bytes;
}
