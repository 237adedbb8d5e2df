#pragma once

#include <QStringView>

// The number at the start of a reply line: leading blanks (space, tab, CR, LF) skipped, an
// optional sign, then decimal digits (0 when there are none; very long numbers saturate).
// Continuation is set when the character right after the digits is "-".
int ParseReplyCode(QStringView line, bool& Continuation);

// True for a code a server may send (three digits, 100 to 599).
bool IsReplyCode(int code);
