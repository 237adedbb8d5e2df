#include "tray/AppIcon.h"

// The resource lives in a static library, so it is registered by hand.
static void initTrayResources() {
    Q_INIT_RESOURCE(tray);
}

namespace AppIcon {

QIcon Load() {
    initTrayResources();
    return QIcon(QStringLiteral(":/netvigil/netvigil.svg"));
}

} // namespace AppIcon
