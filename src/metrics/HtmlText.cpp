/*
 * Turns text into UTF-8 for HTML, passing it through PeerText::oneLine before replacing the markup
 * characters.
 */
#include "metrics/HtmlText.h"

#include "platform/PeerText.h"

QByteArray HtmlText::escape(const QString& text) {
    const QByteArray utf8 = PeerText::oneLine(text).toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    // One pass over the source, so the & of a reference just written is not escaped again: a<b
    // gives a&lt;b.
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}
