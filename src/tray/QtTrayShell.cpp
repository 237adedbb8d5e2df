/*
 * Shows the tray icon through one QSystemTrayIcon and turns its activation signals into the mouse
 * codes that the MouseMessage callback expects. Add makes the icon visible, Modify changes it only
 * while it is visible, and Delete hides it.
 */
#include "tray/QtTrayShell.h"

QtTrayShell::QtTrayShell() {
    QObject::connect(&Icon, &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // TTrayIcon clears the callback in its destructor, so a late signal must
                         // find nothing to call.
                         if (!MouseMessage)
                             return;
                         switch (reason) {
                         case QSystemTrayIcon::Trigger:
                             MouseMessage(LButtonUp);
                             break;
                         case QSystemTrayIcon::DoubleClick:
                             MouseMessage(LButtonDblClk);
                             break;
                         case QSystemTrayIcon::Context:
                             MouseMessage(RButtonUp);
                             break;
                         default:
                             break;
                         }
                     });
}

bool QtTrayShell::Available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayShell::Apply(const TrayNotifyData& data) {
    Icon.setIcon(data.Icon);
    Icon.setToolTip(data.HasTip ? data.Tip : QString());
}

bool QtTrayShell::Add(const TrayNotifyData& data) {
    // Returning false here is what makes TTrayIcon throw EOutOfResources.
    if (!QSystemTrayIcon::isSystemTrayAvailable() || data.Icon.isNull())
        return false;
    Apply(data);
    Icon.show();
    return true;
}

bool QtTrayShell::Modify(const TrayNotifyData& data) {
    if (!Icon.isVisible())
        return false;
    Apply(data);
    return true;
}

bool QtTrayShell::Delete(const TrayNotifyData&) {
    // Read before hiding, since the result tells whether there was an icon to remove.
    const bool shown = Icon.isVisible();
    Icon.hide();
    return shown;
}
