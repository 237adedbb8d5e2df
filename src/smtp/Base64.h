#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Standard Base64 (RFC 4648 alphabet, "=" padding) as the AUTH exchange and the
// attachment lines use it.

// One line, no line breaks.
QByteArray Base64Encode(QByteArrayView bytes);

// Reads groups of four characters: the first byte of a group always results, a "=" in the
// third place ends the group after one byte and a "=" in the fourth after two. Characters
// outside the alphabet (blanks, line breaks, anything a server may add) are skipped, so a
// sloppy challenge gives a wrong digest and a refused login rather than a stall or a crash.
QByteArray Base64Decode(QByteArrayView text);
