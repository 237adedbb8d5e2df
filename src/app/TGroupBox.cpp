#include "app/TGroupBox.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace {
constexpr int kTitleLeft = 8; // where the title's gap in the top line begins
constexpr int kTitleGap = 2;  // space between the line and the title on either side
} // namespace

TGroupBox::TGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect TGroupBox::titleRect() const {
    if (title().isEmpty())
        return {};
    const QFontMetrics fm(font());
    return {kTitleLeft, 0, fm.horizontalAdvance(title()) + 2 * kTitleGap, fm.height()};
}

QRect TGroupBox::frameRect() const {
    const int top = title().isEmpty() ? 0 : QFontMetrics(font()).height() / 2;
    return rect().adjusted(0, top, 0, 0);
}

void TGroupBox::paintEvent(QPaintEvent*) {
    // The etched frame is drawn here rather than by the style: a style's group-box frame puts
    // its own title margin above the line (Fusion lowers it below the first row of fields).
    QPainter painter(this);
    const QRect title = titleRect();
    QRegion outsideTitle(rect());
    outsideTitle -= title;
    painter.setClipRegion(outsideTitle);
    qDrawShadeRect(&painter, frameRect(), palette(), true, 1, 0);
    painter.setClipping(false);
    if (!title.isEmpty())
        style()->drawItemText(&painter, title.adjusted(kTitleGap, 0, -kTitleGap, 0),
                              Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                              this->title(), QPalette::WindowText);
}
