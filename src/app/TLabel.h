#pragma once

#include <QColor>
#include <QLabel>

// A label that may paint an opaque background of its own colour (the status banner).
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);

    QColor Color() const;
    void setColor(const QColor& color); // also makes the background opaque
};
