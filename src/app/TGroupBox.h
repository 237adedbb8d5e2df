#pragma once

#include <QGroupBox>

// A captioned frame whose top line runs through the middle of its title, as the window's
// bounds were drawn for: a control placed below the title stays inside the frame. Styles
// differ here (some put the title above the frame, Fusion lowers the line), so the box draws
// its frame and title itself.
class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupBox(const QString& title, QWidget* parent = nullptr);

    QRect titleRect() const; // where the title is drawn, empty without a title
    QRect frameRect() const; // the frame's outer edge

protected:
    void paintEvent(QPaintEvent* event) override;
};
