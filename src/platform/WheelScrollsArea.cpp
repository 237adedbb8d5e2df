/*
 * Hands the wheel events of unfocused spin boxes and combo boxes to the scroll area's bars. The
 * constructor looks for the boxes once and installs this object as their event filter, so a box
 * added later keeps its own wheel handling.
 */
#include "platform/WheelScrollsArea.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

WheelScrollsArea::WheelScrollsArea(QScrollArea* area) : QObject(area), Area(area) {
    QList<QWidget*> boxes;
    if (QWidget* content = area->widget()) {
        for (QAbstractSpinBox* box : content->findChildren<QAbstractSpinBox*>())
            boxes.append(box);
        for (QComboBox* box : content->findChildren<QComboBox*>())
            boxes.append(box);
    }
    for (QWidget* box : boxes) {
        // Wheel focus would hand the box the focus before this filter sees the wheel.
        if (box->focusPolicy() == Qt::WheelFocus)
            box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(this);
    }
}

bool WheelScrollsArea::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    const auto* box = static_cast<QWidget*>(watched);
    // False lets the event go on to the focused box.
    if (box->hasFocus())
        return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // The larger movement picks the bar and a tie goes to the vertical one: (120, 0) scrolls
    // sideways, (120, 120) vertically.
    QScrollBar* bar = std::abs(wheel->angleDelta().x()) > std::abs(wheel->angleDelta().y())
                          ? Area->horizontalScrollBar()
                          : Area->verticalScrollBar();
    QCoreApplication::sendEvent(bar, event);
    // True keeps the box from changing its value as well.
    return true;
}
