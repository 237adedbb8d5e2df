#pragma once

#include <QByteArray>
#include <QString>

// Final result codes of a modem and their meaning: "+CME ERROR: <n>" (3GPP TS 27.007) and
// "+CMS ERROR: <n>" (TS 27.005, whose codes below 256 are the network's cause values).
namespace ModemErrors {

// True for "OK", "ERROR", "+CME ERROR: ..." and "+CMS ERROR: ...".
bool isFinal(const QByteArray& line);
bool isOk(const QByteArray& line);

// The code of a "+CME ERROR: <n>" or "+CMS ERROR: <n>" line; -1 for none or a text.
int code(const QByteArray& line);

// The line on one line with its meaning where the code is known, e.g.
// "+CMS ERROR: 330 (SMSC address unknown)".
QString describe(const QByteArray& line);

// The meaning of a code alone; empty when unknown.
QString cmeMeaning(int code);
QString cmsMeaning(int code);

} // namespace ModemErrors
