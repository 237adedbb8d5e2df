#pragma once

#include <QIcon>

// The program's own icon, for the window and the tray.
namespace AppIcon {
QIcon Load();
} // namespace AppIcon
