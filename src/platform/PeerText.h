#pragma once

#include <QString>

// Text that came from a peer (a server's reply, a TLS error, an HTTP request, a host name) is
// shown and logged on one line: a control character could otherwise forge a log line or drive
// a terminal. Each control character (C0, DEL, C1, and the Unicode line and paragraph
// separators) becomes "\xNN" or "\uNNNN"; text longer than maxChars is cut and ends in "...".
namespace PeerText {

inline constexpr qsizetype kDefaultMaxChars = 512;

QString oneLine(const QString& text, qsizetype maxChars = kDefaultMaxChars);
QString oneLine(const QByteArray& latin1, qsizetype maxChars = kDefaultMaxChars);

} // namespace PeerText
