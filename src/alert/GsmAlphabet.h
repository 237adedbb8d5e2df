#pragma once

#include <QString>

// Which text a modem can take in text mode. The text goes over the line in the IRA character
// set (AT+CSCS="IRA", ITU-T T.50) and the modem turns it into the GSM 7-bit default alphabet
// (3GPP TS 23.038): so text mode takes the printable characters that both sets hold, which
// leaves out [ \ ] ^ { | } ~ and ` (escapes or absent in GSM) and every line break.
namespace GsmAlphabet {

bool fitsTextMode(const QString& text);

} // namespace GsmAlphabet
