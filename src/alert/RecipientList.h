#pragma once

#include <QString>

// The recipient check list as the SMS handlers see it (the window's chLstBox_gsm).
class RecipientList {
public:
    virtual ~RecipientList() = default;

    virtual int count() const = 0;
    virtual QString itemText(int index) const = 0;
    virtual void setItemText(int index, const QString& text) = 0;
    virtual bool checked(int index) const = 0;
    virtual int addItem(const QString& text) = 0; // unchecked; returns its index
    virtual void deleteItem(int index) = 0;
    virtual int ItemIndex() const = 0; // the selected item, -1 for none
};
