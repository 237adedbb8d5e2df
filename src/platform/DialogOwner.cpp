/*
 * Chooses an owner for the program's dialogs and keeps them visible above it. owner() falls back
 * to the window given to setMainWindow(); showAbove() first matches the stays-on-top flag through
 * keepAbove(), then fits, places and activates the window.
 */
#include "platform/DialogOwner.h"

#include <QApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {
QPointer<QWidget>& mainWindow() {
    // QPointer turns null by itself when the widget is destroyed, so owner() never sees a dangling
    // pointer.
    static QPointer<QWidget> w;
    return w;
}
} // namespace

namespace DialogOwner {

void setMainWindow(QWidget* window) {
    mainWindow() = window;
}

QWidget* owner() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* main = mainWindow();
    return main && main->isVisible() ? main : nullptr;
}

Qt::WindowFlags aboveOwner(const QWidget* owner) {
    if (owner && owner->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return Qt::WindowStaysOnTopHint;
    return {};
}

void keepAbove(QWidget* window, const QWidget* owner) {
    const bool onTop = aboveOwner(owner).testFlag(Qt::WindowStaysOnTopHint);
    // Leaving equal flags alone spares a shown window from being hidden and shown again.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        window->show(); // changing the flags hides a shown window
}

void showAbove(QWidget* window, const QWidget* owner) {
    keepAbove(window, owner);
    const QScreen* screen = owner && owner->screen() ? owner->screen() : window->screen();
    const QRect area = screen->availableGeometry();
    // Before the window manager has framed this window, its frame is taken to be the owner's.
    const QWidget* framed = window->isVisible() || !owner ? window : owner;
    const QRect inner = framed->geometry(), outer = framed->frameGeometry();
    // The frame's thickness on each side, from the gap between the window with and without its
    // decoration.
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QSize room = area.marginsRemoved(frame).size();
    static const char* const kPlaced = "netvigilPlaced";
    // The mark is stored on the window itself, so a later call keeps the place the user moved it
    // to, apart from pulling it back inside the area.
    const bool first = !window->property(kPlaced).toBool();
    window->setProperty(kPlaced, true);
    const QSize size = window->size().boundedTo(room);
    window->resize(size);
    QRect placed(window->geometry().topLeft(), size);
    if (first && owner)
        placed.moveCenter(owner->geometry().center());
    // The frame's outer edge inside the area.
    QRect outerPlaced = placed.marginsAdded(frame);
    // With an area from 0 to 1919 and an outer width of 400, the left edge may be at most 1519 - 0
    // + 1 = 1520, so 1700 becomes 1520. Limiting the size to room first keeps this upper bound
    // from falling below the lower one.
    outerPlaced.moveLeft(
        qBound(area.left(), outerPlaced.left(), area.right() - outerPlaced.width() + 1));
    outerPlaced.moveTop(
        qBound(area.top(), outerPlaced.top(), area.bottom() - outerPlaced.height() + 1));
    window->move(outerPlaced.topLeft()); // a window's position is its frame's
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace DialogOwner
