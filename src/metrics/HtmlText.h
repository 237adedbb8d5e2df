#pragma once

#include <QByteArray>
#include <QString>

// Text put into the status page: every character that could end an element, an attribute or
// an entity is written as a character reference, and control characters are shown escaped on
// one line, so no host name or stored text can add markup or script.
namespace HtmlText {

QByteArray escape(const QString& text);

} // namespace HtmlText
