#pragma once

#include "app/TGroupBox.h"

#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// A captioned group of radio buttons, one per item, stacked evenly inside the frame below the
// title; ItemIndex -1 is none.
class TRadioGroup : public TGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString& caption, QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    QStringList items() const;
    QRadioButton* button(int index) const { return buttons_.value(index); }

    int ItemIndex() const;
    void setItemIndex(int index);

signals:
    void itemIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeButtons();

    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
};
