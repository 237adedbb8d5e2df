/*
 * Builds a checkable string list on QListWidget, where each item holds its own text, check state
 * and height. New items pass through prepare(), and setItemHeight() runs it again over the
 * existing ones, because a size hint belongs to the item and not to the list.
 */
#include "app/TCheckListBox.h"

TCheckListBox::TCheckListBox(QWidget* parent) : QListWidget(parent) {
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TCheckListBox::setItemHeight(int pixels) {
    itemHeight_ = pixels;
    for (int i = 0; i < count(); ++i)
        prepare(item(i));
}

void TCheckListBox::prepare(QListWidgetItem* it) const {
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setSizeHint(QSize(1, itemHeight_));
}

int TCheckListBox::addItem(const QString& text) {
    insertItem(count(), text);
    return count() - 1;
}

void TCheckListBox::insertItem(int index, const QString& text) {
    auto* it = new QListWidgetItem(text);
    prepare(it);
    // Qt draws a check box only for an item that has a check state, so it is set even though
    // unchecked is the starting value.
    it->setCheckState(Qt::Unchecked);
    QListWidget::insertItem(index, it);
}

void TCheckListBox::deleteItem(int index) {
    // takeItem() gives up ownership, so the item must be deleted here; an index out of range
    // yields null, and deleting null does nothing.
    delete takeItem(index);
    // Qt would move the selection to the next item, and a second Delete would take it too.
    setCurrentRow(-1);
}

QString TCheckListBox::itemText(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

void TCheckListBox::setItemText(int index, const QString& text) {
    if (QListWidgetItem* it = item(index))
        it->setText(text);
}

QStringList TCheckListBox::items() const {
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << item(i)->text();
    return out;
}

bool TCheckListBox::checked(int index) const {
    const QListWidgetItem* it = item(index);
    return it && it->checkState() == Qt::Checked;
}

void TCheckListBox::setChecked(int index, bool on) {
    if (QListWidgetItem* it = item(index))
        it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}
