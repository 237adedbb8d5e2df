/*
 * Keeps the colour in the palette's Window role, which a label fills in only with auto-fill turned
 * on.
 */
#include "app/TLabel.h"

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}

QColor TLabel::Color() const {
    return palette().color(QPalette::Window);
}

void TLabel::setColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
}
