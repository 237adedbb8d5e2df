#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Our own decoder because its rules differ from QByteArray::fromBase64's: every group yields
// its first byte even when cut short ("Z" gives one byte), a "=" in the third place ends the
// group after one byte and in the fourth after two, and padding inside the text ends only its
// own group. Characters outside the alphabet (blanks, line breaks, anything a server may add)
// are skipped, so a sloppy challenge gives a wrong digest and a refused login rather than a
// stall or a crash. Encoding is QByteArray::toBase64.
QByteArray Base64Decode(QByteArrayView text);
