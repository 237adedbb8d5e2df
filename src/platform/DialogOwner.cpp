#include "platform/DialogOwner.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget>& mainWindow() {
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

} // namespace DialogOwner
