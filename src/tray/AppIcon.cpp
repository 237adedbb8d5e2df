#include "tray/AppIcon.h"

#include <QApplication>
#include <QStyle>

// The resource lives in a static library, so it is registered by hand.
static void initTrayResources() {
    Q_INIT_RESOURCE(tray);
}

namespace AppIcon {

QIcon Load() {
    initTrayResources();
    QIcon icon(QStringLiteral(":/netvigil/netvigil.svg"));
    // Without Qt's SVG support the picture cannot be drawn; the tray still needs an icon.
    if (icon.pixmap(32, 32).isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    return icon;
}

} // namespace AppIcon
