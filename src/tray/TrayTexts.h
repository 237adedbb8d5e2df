#pragma once

#include <QString>

namespace TrayTexts {
inline constexpr const char* CannotCreateIcon = "Cannot create shell notification icon";
} // namespace TrayTexts
