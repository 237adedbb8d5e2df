/*
 * Lets TTrayIcon drive a Qt tray icon through the TrayShell interface.
 */
#pragma once

#include "tray/TrayShell.h"

#include <QSystemTrayIcon>

// The notification area through QSystemTrayIcon.
class QtTrayShell : public TrayShell {
public:
    QtTrayShell();
    bool Available() const override;
    bool Add(const TrayNotifyData& data) override;
    bool Modify(const TrayNotifyData& data) override;
    bool Delete(const TrayNotifyData& data) override;

private:
    // Sets picture and tooltip only; Add does the showing.
    void Apply(const TrayNotifyData& data);
    QSystemTrayIcon Icon;
};
