#pragma once

#include <QString>

// The text routines shared by the window's handlers.
namespace MyUtils {

// True when Text is a dotted quad: four groups of one to three decimal digits, each at most
// 255, leading zeros allowed ("010" is ten); nothing is trimmed.
bool IsValidIPv4(const QString& Text);

} // namespace MyUtils
