/*
 * Watches a widget for mouse releases and queues the handler for each, letting the event itself
 * pass on unchanged.
 */
#include "platform/MouseUpFilter.h"

#include <QMouseEvent>
#include <QWidget>

// The target becomes the parent, so the filter is destroyed with it and calls still queued are
// dropped.
MouseUpFilter::MouseUpFilter(QWidget* target, Handler handler)
    : QObject(target), handler_(std::move(handler)) {
    target->installEventFilter(this);
}

bool MouseUpFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Copied out now, as the event no longer exists when the queued call runs.
        const Qt::MouseButton button = mouse->button();
        const Qt::KeyboardModifiers modifiers = mouse->modifiers();
        const QPoint pos = mouse->position().toPoint();
        // The widget handles the release after this filter; the handler runs after that.
        QMetaObject::invokeMethod(
            this, [this, button, modifiers, pos] { handler_(button, modifiers, pos); },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
