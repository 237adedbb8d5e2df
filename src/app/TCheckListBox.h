#pragma once

#include <QListWidget>
#include <QStringList>

// A list of strings, each with a check box.
class TCheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TCheckListBox(QWidget* parent = nullptr);

    void setItemHeight(int pixels);
    int itemHeight() const { return itemHeight_; }

    int addItem(const QString& text); // returns the new index; unchecked
    void insertItem(int index, const QString& text);
    void deleteItem(int index); // leaves nothing selected
    QString itemText(int index) const;
    void setItemText(int index, const QString& text);
    QStringList items() const;

    bool checked(int index) const;
    void setChecked(int index, bool on);

    int ItemIndex() const { return currentRow(); }
    void setItemIndex(int index) { setCurrentRow(index); }

private:
    void prepare(QListWidgetItem* item) const;

    int itemHeight_ = 13;
};
