#pragma once

#include <QPushButton>

// A small button whose caption is a symbol-font character ("r" in Webdings is a cross).
// Linux desktops lack that font, so the cross is painted; the caption stays as given.
class TCloseButton : public QPushButton {
    Q_OBJECT
public:
    explicit TCloseButton(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
