#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class QWidget;

// Runs a handler for every mouse button released over a widget, once the widget has
// handled the release itself (so a check box already shows its new state). Keyboard changes
// run nothing.
class MouseUpFilter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, QPoint)>;

    MouseUpFilter(QWidget* target, Handler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler handler_;
};
