#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <array>
#include <cstdint>

// The password is kept in the settings file scrambled, not encrypted: anyone with this
// program can read it back. What protects it is the file being readable by its owner only.

// Fixed for every build: files written by one build must read back in any other.
inline constexpr std::array<std::uint8_t, 12> kScrambleKey = {0x3C, 0xA7, 0x5E, 0x91, 0x0B, 0xD4,
                                                              0x68, 0xF2, 0x27, 0x8D, 0xB6, 0x4F};

// 4n upper-case hex digits for a password of n bytes (UTF-8): n scrambled bytes, then the
// n random bytes (0..254) they were combined with.
QString ScramblePassword(const QString& password);

// True for text ScramblePassword can have written: empty, or 4n upper-case hex digits whose
// second half (the random bytes) holds no FF. A password written in the clear is almost never
// so, and must not be read as scrambled text.
bool IsScrambledForm(QStringView stored);

// The inverse; tolerant of hand-edited text (odd lengths, lower-case digits, non-digits).
QString UnscramblePassword(QStringView stored);

// The password's bytes before they are read as text (UTF-8, else one character per byte).
QByteArray UnscrambledBytes(QStringView stored);

// '0'..'9' give 0..9; any other character gives (code - 55) mod 256 ('A'..'F' -> 10..15).
std::uint8_t HexDigitValue(QChar digit);
