/*
 * Lets the style draw an empty push button, then paints two diagonals over it as the cross.
 */
#include "app/TCloseButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

TCloseButton::TCloseButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {}

void TCloseButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Clears only the copy used for drawing; text() keeps the caption.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    // A width of 20 leaves margins of 5; a width of 8 would give 2, so 3 applies.
    const int m = std::max(3, width() / 4);
    const QRect r = rect().adjusted(m, m, -m, -m);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText),
        1.5));
    painter.drawLine(r.topLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomLeft());
}
