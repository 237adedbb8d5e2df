#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// SMS-SUBMIT PDUs (3GPP TS 23.040) for PDU mode (TS 27.005 AT+CMGS=<length>), text in UCS-2
// (TS 23.038 data coding 0x08): the SMSC of the SIM, no validity period, no status report. Text
// longer than one message goes in concatenated parts (a user data header with an 8-bit reference).
namespace SmsPdu {

struct Part {
    QByteArray hex; // upper-case hexadecimal, as the modem takes it
    int length = 0; // octets after the SMSC field: the <length> of AT+CMGS
};

// number: "+" and digits (international), or digits alone (type unknown). At most maxParts parts;
// text beyond them is cut. A surrogate pair is never split between parts.
QList<Part> submitUcs2(const QString& number, const QString& text, quint8 reference, int maxParts);

// The UTF-16 units of text that do not fit in maxParts parts (0: it all goes), counted as
// submitUcs2 splits it.
qsizetype unitsBeyond(const QString& text, int maxParts);

// The destination address field: digit count, type (0x91 international with "+", else 0x81),
// digits in swapped semi-octets padded with F.
QByteArray addressField(const QString& number);

} // namespace SmsPdu
