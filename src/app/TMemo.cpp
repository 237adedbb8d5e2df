/*
 * Keeps a read-only list of lines in a plain-text document, one block to a line, and draws a frame
 * around the view while it has the focus. Qt's empty document still holds one block, so hasLines_
 * is what tells no lines from one empty line. Counting, reading, adding and deleting consult that
 * flag first, and code that changes the text has to keep it in step.
 */
#include "app/TMemo.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

namespace {
constexpr int kFocusMarkWidth = 2;
} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

int TMemo::lineCount() const {
    return hasLines_ ? document()->blockCount() : 0;
}

QString TMemo::line(int index) const {
    if (index < 0 || index >= lineCount())
        return {};
    return document()->findBlockByNumber(index).text();
}

QStringList TMemo::lines() const {
    QStringList out;
    if (!hasLines_)
        return out;
    out.reserve(document()->blockCount());
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

void TMemo::addLine(const QString& text) {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    // The first line goes into the block an empty document already has; only later ones need a new
    // block.
    if (hasLines_)
        c.insertBlock();
    c.insertText(text);
    hasLines_ = true;
    setTextCursor(c);
}

void TMemo::deleteFirstLine() {
    if (!hasLines_)
        return;
    // A sole block has no next block to select up to, so the list is emptied and the flag dropped
    // instead.
    if (document()->blockCount() == 1) {
        clearLines();
        return;
    }
    QTextCursor c(document()->firstBlock());
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

void TMemo::setLinesText(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    if (t.endsWith(u'\n'))
        t.chop(1); // a final line break ends the last line; it does not start another
    // Judged by text, not t: "\n" is chopped to "" yet counts as one empty line, while "" means
    // none.
    hasLines_ = !text.isEmpty();
    setPlainText(t);
}

void TMemo::clearLines() {
    hasLines_ = false;
    clear();
}

void TMemo::caretToEndInView() {
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
    ensureCursorVisible();
}

void TMemo::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter p(viewport());
    p.setPen(QPen(palette().color(QPalette::Highlight), kFocusMarkWidth));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the rectangle's edge, so half its width is kept clear of the
    // viewport's border.
    const int inset = kFocusMarkWidth / 2;
    p.drawRect(viewport()->rect().adjusted(inset, inset, -inset - 1, -inset - 1));
}

void TMemo::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}
