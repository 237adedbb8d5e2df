#pragma once

#include <QIcon>
#include <QString>

// What the component hands to the notification area on every add, modify and delete.
struct TrayNotifyData {
    static constexpr int MaxTip = 63; // characters kept in the tooltip

    QIcon Icon;
    QString Tip; // at most MaxTip characters
    bool HasTip = false;
};
